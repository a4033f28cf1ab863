#pragma once

namespace vellory {

// Gives the calling thread the process's dpi awareness (the manifest's) as its own, before it
// makes any window. On Windows a thread has it anyway. Wine 8's 32-bit win32u gives a thread
// with none of its own an invalid awareness in a system-aware process, records every window the
// thread makes as DPI-unaware and runs the dialog manager unaware inside them: the controls come
// out laid out at 96 dpi under a font made for the screen's dpi, every text clipped at 120 and
// 144 dpi. (64-bit Wine has the same fault, but the value it records is no valid one there and
// is ignored.) Does nothing on a Windows without per-thread awareness (before Windows 10 1607).
void HoldProcessDpiAwareness();

} // namespace vellory
