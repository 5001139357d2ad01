// Bound callbacks: small value objects that hold a free function or an object with one of its
// member functions, so that any class can be called back without a common base.
//
// A delegate owns a heap proxy (or none: empty). Copying clones the proxy; destroying or
// reassigning deletes it. Two delegates are equal when both are empty or both hold the same
// object and the same function; ordering is by object, then by function. Invoking an empty
// delegate does nothing.
#pragma once

#include <cstring>
#include <functional>
#include <type_traits>

namespace K {
namespace UTILITY {
namespace DELEGATE {

// Placeholder class of the stored member-function pointers: a member function of any class
// with single inheritance has this representation.
class GenericClass;

// The identity of a bound target: the object and the function's bytes.
struct Target {
    const void* object = nullptr;
    unsigned char function[sizeof(void (GenericClass::*)())] = {};

    bool operator==(const Target& other) const {
        return object == other.object && std::memcmp(function, other.function, sizeof function) == 0;
    }
    bool operator<(const Target& other) const {
        if (object != other.object) {
            return std::less<const void*>()(object, other.object);
        }
        return std::memcmp(function, other.function, sizeof function) < 0;
    }
};

template <typename F>
Target MakeTarget(const void* object, F function) {
    static_assert(sizeof(F) <= sizeof(Target::function), "function pointer fits");
    Target target;
    target.object = object;
    std::memcpy(target.function, &function, sizeof function);
    return target;
}

}  // namespace DELEGATE

// One per delegate signature. Slot order: destructor, invoke, clone.
template <typename R, typename... Args>
class ProxyBase {
public:
    virtual ~ProxyBase() = default;
    virtual R Invoke(Args... args) = 0;
    virtual ProxyBase* Clone() const = 0;
    const DELEGATE::Target& GetTarget() const { return m_target; }

protected:
    DELEGATE::Target m_target;
};

template <typename R, typename... Args>
class ProxyStaticFunc : public ProxyBase<R, Args...> {
public:
    using Function = R (*)(Args...);
    explicit ProxyStaticFunc(Function function) : m_function(function) {
        this->m_target = DELEGATE::MakeTarget(nullptr, function);
    }
    R Invoke(Args... args) override { return m_function(args...); }
    ProxyBase<R, Args...>* Clone() const override { return new ProxyStaticFunc(m_function); }

private:
    Function m_function;
};

template <typename T, typename R, typename... Args>
class ProxyMemberFunc : public ProxyBase<R, Args...> {
public:
    using Member = R (T::*)(Args...);
    ProxyMemberFunc(T* object, Member member) : m_object(object), m_member(member) {
        this->m_target = DELEGATE::MakeTarget(object, member);
    }
    R Invoke(Args... args) override { return (m_object->*m_member)(args...); }
    ProxyBase<R, Args...>* Clone() const override { return new ProxyMemberFunc(m_object, m_member); }

private:
    T* m_object;
    Member m_member;
};

template <typename R, typename... Args>
class DelegateN {
public:
    using Proxy = ProxyBase<R, Args...>;

    DelegateN() = default;
    ~DelegateN() { Clear(); }
    DelegateN(const DelegateN& other) : m_proxy(other.m_proxy ? other.m_proxy->Clone() : nullptr) {}
    DelegateN& operator=(const DelegateN& other) {
        if (this != &other) {
            Clear();
            m_proxy = other.m_proxy ? other.m_proxy->Clone() : nullptr;
        }
        return *this;
    }

    template <typename T>
    void Bind(T* object, R (T::*member)(Args...)) {
        Clear();
        m_proxy = new ProxyMemberFunc<T, R, Args...>(object, member);
    }
    void Bind(R (*function)(Args...)) {
        Clear();
        m_proxy = new ProxyStaticFunc<R, Args...>(function);
    }
    void Clear() {
        delete m_proxy;
        m_proxy = nullptr;
    }
    bool IsEmpty() const { return m_proxy == nullptr; }

    R operator()(Args... args) const {
        if (!m_proxy) {
            return R();
        }
        return m_proxy->Invoke(args...);
    }

    bool operator==(const DelegateN& other) const {
        if (!m_proxy || !other.m_proxy) {
            return m_proxy == other.m_proxy;
        }
        return m_proxy->GetTarget() == other.m_proxy->GetTarget();
    }
    bool operator!=(const DelegateN& other) const { return !(*this == other); }
    // Empty first, then by object, then by function.
    bool operator<(const DelegateN& other) const {
        if (!m_proxy || !other.m_proxy) {
            return !m_proxy && other.m_proxy;
        }
        return m_proxy->GetTarget() < other.m_proxy->GetTarget();
    }

private:
    Proxy* m_proxy = nullptr;
};

template <typename R>
class Delegate0 : public DelegateN<R> {
public:
    Delegate0() = default;
    explicit Delegate0(R (*function)()) { this->Bind(function); }
    template <typename T>
    Delegate0(T* object, R (T::*member)()) {
        this->Bind(object, member);
    }
};

template <typename A, typename R>
class Delegate1 : public DelegateN<R, A> {
public:
    Delegate1() = default;
    explicit Delegate1(R (*function)(A)) { this->Bind(function); }
    template <typename T>
    Delegate1(T* object, R (T::*member)(A)) {
        this->Bind(object, member);
    }
};

template <typename A1, typename A2, typename A3, typename R>
class Delegate3 : public DelegateN<R, A1, A2, A3> {
public:
    Delegate3() = default;
    explicit Delegate3(R (*function)(A1, A2, A3)) { this->Bind(function); }
    template <typename T>
    Delegate3(T* object, R (T::*member)(A1, A2, A3)) {
        this->Bind(object, member);
    }
};

}  // namespace UTILITY
}  // namespace K
