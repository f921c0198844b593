/*
 * Swallows the overridden logging calls: their bodies are empty, so no argument is read and a null
 * title or data pointer is never dereferenced.
 */
#include "framework/logger/GLoggerNull.h"

namespace basalt::logger {

GLoggerNull::GLoggerNull() = default;

GLoggerNull::~GLoggerNull() = default;

const char* GLoggerNull::getClassName() const {
    return CLASS_NAME;
}

// Succeeds without looking at the properties, as there is no back end whose setup could fail.
bool GLoggerNull::initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>&) {
    return true;
}

// Callers still evaluate the arguments before an empty body runs, so costly ones are worth
// guarding with isWritten.
void GLoggerNull::trace(int, const char*, ...) {}
void GLoggerNull::traceLines(int, const char*, ...) {}
void GLoggerNull::traceMasked(int, const char*, ...) {}
void GLoggerNull::dump(const char*, const void*, int, int) {}
void GLoggerNull::dumpCArray(const char*, const void*, int, int) {}
void GLoggerNull::dumpMasked(const char*, const void*, int, int) {}
void GLoggerNull::dumpLevel(int, const char*, const void*, int, int) {}
void GLoggerNull::dumpLine(int, const char*, const void*, int, int) {}
void GLoggerNull::dumpCArrayLevel(int, const char*, const void*, int, int) {}
void GLoggerNull::dumpMaskedLevel(int, const char*, const void*, int, int) {}
void GLoggerNull::dumpMaskedRange(int, const char*, const void*, int, const char*, int, int) {}
void GLoggerNull::traceNumbered(const char*) {}

} // namespace basalt::logger
