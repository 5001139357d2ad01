// The servers' reader lists: doubly linked through the readers' m_pNext and m_pPrevious, newest
// first. Main thread only.
#pragma once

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
