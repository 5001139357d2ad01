// Debug text outlets of the framework: lines for the effect tool's console, sent over the
// environment's tool link. Main thread only; each call formats on its own stack.
#pragma once

// Size of the formatting buffer; a longer text is cut to LWK_DEBUG_TEXT_SIZE - 1 bytes.
constexpr int LWK_DEBUG_TEXT_SIZE = 1024;

// Formats printf-style and sends the text as message LWK_PONTIVO_DEBUG_TEXT (the text, then four
// empty values) through the current environment's tool link; nothing without an environment or
// a link, or when the link's send buffer is full.
void LwkPontivoPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Console line of the framework's debug build; this build has no console and discards the text.
void LwkDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
