// The framework's log line: heap messages, the cut sequencer and the resource server write
// through it.
//
// Thread safe: each call formats on its own stack.
#pragma once

// Size of the formatting buffer; a longer text is cut to LWK_LOG_BUFFER_SIZE - 1 bytes.
constexpr int LWK_LOG_BUFFER_SIZE = 1028;

// Formats printf-style and sends the text to the debug output, then writes the same bytes to
// standard output. No newline is added.
void LwkLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
