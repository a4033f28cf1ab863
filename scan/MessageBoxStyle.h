#pragma once

namespace vellory {

// Message box style bits and answers, with the values the batch's prompts are defined by.
enum MessageBoxStyle : unsigned {
    MB_OK = 0x00,
    MB_YESNO = 0x04,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_TYPEMASK = 0x0F,
    MB_ICONMASK = 0xF0,
};

enum MessageBoxAnswer : int {
    IDANSWER_OK = 1,
    IDYES = 6,
    IDNO = 7,
};

} // namespace vellory
