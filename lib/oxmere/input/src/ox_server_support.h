// What the keyboard, mouse and pad servers share. Main thread only.
#pragma once

// Releases a server's device (unacquired first) and its input object; both pointers end null.
template <typename Device, typename Input> void OxReleaseInputObjects(Device*& device, Input*& input) {
    if (device) {
        device->Unacquire();
        device->Release();
        device = nullptr;
    }
    if (input) {
        input->Release();
        input = nullptr;
    }
}

// The servers' reader lists: doubly linked through the readers' m_pNext and m_pPrevious, newest
// first.

template <typename Reader> void OxReaderListAdd(Reader*& head, Reader* reader) {
    reader->m_pPrevious = nullptr;
    reader->m_pNext = head;
    if (head) {
        head->m_pPrevious = reader;
    }
    head = reader;
}

template <typename Reader> void OxReaderListRemove(Reader*& head, Reader* reader) {
    if (reader->m_pPrevious) {
        reader->m_pPrevious->m_pNext = reader->m_pNext;
    } else if (head == reader) {
        head = reader->m_pNext;
    }
    if (reader->m_pNext) {
        reader->m_pNext->m_pPrevious = reader->m_pPrevious;
    }
    reader->m_pNext = nullptr;
    reader->m_pPrevious = nullptr;
}
