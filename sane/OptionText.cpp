/*
 * Turns the text a user gives for a device option into a checked value, and values back into text.
 * Parse reads the text by the option's type and then hands the result to Check, which can also be
 * called alone on a value that was never text. Refusals end with what Accepted says of the option,
 * so the rules there and in Check have to agree. Nothing is kept between calls: the outcome
 * depends on the DeviceOption passed in, and Bool, Int and Fixed values all travel as doubles.
 */
#include "sane/OptionText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vellory {

namespace {

// SANE's fixed-point numbers carry 16 fraction bits.
constexpr double kFixedStep = 1.0 / 65536.0;

// The lambda takes an unsigned char because tolower is undefined for negative values other than
// EOF, and bytes above 127 are negative where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text has to return here, as substr would throw on a start of npos.
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Empty parts are kept, so "1,,2" gives three parts and empty text gives one. ParseNumber and
// ParseBool then refuse the empty part, rather than the list quietly becoming shorter.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // After the last comma the count is far larger than the rest of the text, and substr stops
        // at the end.
        parts.push_back(Trim(text.substr(start, comma - start)));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// Independent of the C locale, which a desktop program may have switched to decimal commas.
std::optional<double> ParseNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars reads a minus sign but no plus sign, so that one is skipped by hand.
    if (first != last && *first == '+') {
        ++first;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be a number: "300dpi" stops before its end and is refused. from_chars
    // also reads "inf" and "nan", which isfinite turns away.
    if (error != std::errc() || end != last || first == last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> ParseBool(const std::string& text) {
    const std::string lower = Lower(text);
    if (lower == "yes" || lower == "true" || lower == "on" || lower == "1") {
        return true;
    }
    if (lower == "no" || lower == "false" || lower == "off" || lower == "0") {
        return false;
    }
    return std::nullopt;
}

std::string FormatNumber(double value, DeviceOption::Type type) {
    char buffer[64];
    std::to_chars_result result;
    if (type == DeviceOption::Type::Fixed) {
        // Four decimals show every fixed-point value a user types, without the binary noise.
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
        std::string text(buffer, result.ptr);
        // The search for the last character that is no zero stops at the decimal point at the
        // latest, so 100 goes from "100.0000" to "100." and then "100", keeping its own zeros.
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
        // A tiny negative value such as -0.00001 rounds to "-0.0000" and would otherwise show as
        // "-0".
        return text == "-0" ? "0" : text;
    }
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    return std::string(buffer, result.ptr);
}

const char* UnitText(DeviceOption::Unit unit) {
    switch (unit) {
    case DeviceOption::Unit::Pixel:
        return "pel";
    case DeviceOption::Unit::Bit:
        return "bit";
    case DeviceOption::Unit::Millimetre:
        return "mm";
    case DeviceOption::Unit::Dpi:
        return "dpi";
    case DeviceOption::Unit::Percent:
        return "%";
    case DeviceOption::Unit::Microsecond:
        return "us";
    // Without a default case, a compiler that warns of unhandled enumerators points here when a
    // unit is added.
    case DeviceOption::Unit::None:
        break;
    }
    return "";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Refusal(const DeviceOption& option, const std::string& text) {
    return "Option " + Quoted(option.name) + " does not take " + Quoted(text) + "; it accepts " +
           OptionText::Accepted(option) + ".";
}

// Every element of an array is given, or one value for all of them: a shorter list would leave
// the rest as the device happens to hold them, which the user never sees.
std::string CountRefusal(const DeviceOption& option, std::size_t given, const std::string& text) {
    return "Option " + Quoted(option.name) + " takes " + std::to_string(option.size) +
           " values, not " + std::to_string(given) + " (" + Quoted(text) + "); it accepts " +
           OptionText::Accepted(option) + ".";
}

// An array of three takes one value or three, but not two. A size of 0 counts as a single value.
bool TakesCount(const DeviceOption& option, std::size_t given) {
    return given == 1 || static_cast<int>(given) == std::max(option.size, 1);
}

// Most decimal fractions have no exact fixed-point form, so Fixed values match within one step of
// 1/65536. Bool and Int values must be equal.
bool Near(double a, double b, DeviceOption::Type type) {
    return type == DeviceOption::Type::Fixed ? std::fabs(a - b) <= kFixedStep : a == b;
}

} // namespace

std::string OptionText::Accepted(const DeviceOption& option) {
    std::string accepted;
    const std::string unit = UnitText(option.unit);
    // A percent sign follows its number directly and other units follow a space: "100%", "300
    // dpi".
    const std::string unitSuffix = unit.empty() ? "" : (unit == "%" ? unit : " " + unit);
    switch (option.type) {
    case DeviceOption::Type::Button:
        return "no value (it is a button)";
    case DeviceOption::Type::Bool:
        accepted = "yes|no";
        break;
    case DeviceOption::Type::String:
        if (option.constraint == DeviceOption::Constraint::StringList) {
            for (const std::string& entry : option.strings) {
                accepted += (accepted.empty() ? "" : "|") + entry;
            }
        } else if (!option.active && option.size <= 1) {
            // Some backends describe an inactive text option with no room at all; its length
            // is told once it is active.
            accepted = "any text, of a length the scanner gives when the option is active";
        } else {
            // The size includes the terminator: 32 bytes leave room for 31.
            accepted =
                "any text of up to " + std::to_string(std::max(option.size - 1, 0)) + " characters";
        }
        break;
    case DeviceOption::Type::Int:
    case DeviceOption::Type::Fixed:
        if (option.constraint == DeviceOption::Constraint::Range) {
            // A Fixed range from 0 to 215.9 in millimetres with a quant of 0.1 reads "0..215.9 mm
            // (in steps of 0.1)".
            accepted = FormatNumber(option.min, option.type) + ".." +
                       FormatNumber(option.max, option.type) + unitSuffix;
            if (option.quant != 0) {
                accepted += " (in steps of " + FormatNumber(option.quant, option.type) + ")";
            }
        } else if (option.constraint == DeviceOption::Constraint::WordList) {
            for (double word : option.words) {
                accepted += (accepted.empty() ? "" : "|") + FormatNumber(word, option.type);
            }
            accepted += unitSuffix;
        } else {
            accepted = option.type == DeviceOption::Type::Int ? "a whole number" : "a number";
            accepted += unitSuffix;
        }
        break;
    }
    // Only for numeric types is size a number of values; for a String it is a length in bytes.
    if (option.IsNumeric() && option.size > 1) {
        accepted += ", " + std::to_string(option.size) +
                    " values separated by commas (or one value for all)";
    }
    if (option.automatic) {
        accepted += ", or auto";
    }
    return accepted;
}

// Numbers pass three tests in order: how many there are, what the type can hold, and the option's
// constraint. The first that fails decides the message. The quant is not tested here, so a value
// between two steps passes.
Result<void> OptionText::Check(const DeviceOption& option, const OptionValue& value) {
    if (option.type == DeviceOption::Type::Button) {
        return {};
    }
    if (option.type == DeviceOption::Type::String) {
        // Strictly less, to leave a byte for the terminator: a size of 5 takes four bytes, and a
        // size of 0 or 1 takes only empty text.
        const bool fits = static_cast<int>(value.text.size()) < std::max(option.size, 1);
        const bool listed = option.constraint != DeviceOption::Constraint::StringList ||
                            std::find(option.strings.begin(), option.strings.end(), value.text) !=
                                option.strings.end();
        if (fits && listed) {
            return {};
        }
        return Failure{Refusal(option, value.text)};
    }
    // TakesCount would refuse an empty list too; handled here, it gets the plain refusal instead
    // of one about the count.
    if (value.numbers.empty()) {
        return Failure{Refusal(option, Format(option, value))};
    }
    if (!TakesCount(option, value.numbers.size())) {
        return Failure{CountRefusal(option, value.numbers.size(), Format(option, value))};
    }
    for (double number : value.numbers) {
        bool ok = std::isfinite(number);
        if (ok && option.type == DeviceOption::Type::Bool) {
            ok = number == 0 || number == 1;
        } else if (ok && option.type == DeviceOption::Type::Int) {
            // The number must be whole and fit the 32 bits of an Int option.
            ok = number == std::trunc(number) && number >= INT32_MIN && number <= INT32_MAX;
        } else if (ok) {
            // A signed 32-bit word with 16 fraction bits leaves 15 for the whole part, and 2 to
            // the power of 15 is 32768.
            ok = std::fabs(number) < 32768.0;
        }
        if (ok && option.constraint == DeviceOption::Constraint::Range) {
            // A limit may be held slightly below its decimal form: 215.9 cut to 16 fraction bits
            // is about 215.89999. One step of slack lets the user type the limit as it is shown.
            const double slack = option.type == DeviceOption::Type::Fixed ? kFixedStep : 0;
            ok = number >= option.min - slack && number <= option.max + slack;
        } else if (ok && option.constraint == DeviceOption::Constraint::WordList) {
            ok = std::any_of(option.words.begin(), option.words.end(),
                             [&](double word) { return Near(word, number, option.type); });
        }
        if (!ok) {
            return Failure{Refusal(option, Format(option, OptionValue::Number(number)))};
        }
    }
    return {};
}

Result<OptionValue> OptionText::Parse(const DeviceOption& option, const std::string& text) {
    OptionValue value;
    switch (option.type) {
    case DeviceOption::Type::Button:
        // A button has no value, so the text is ignored.
        return value;
    case DeviceOption::Type::String:
        value.text = text;
        if (option.constraint == DeviceOption::Constraint::StringList) {
            // Users type "color" for "Color": take the list's own spelling.
            const std::string wanted = Lower(Trim(text));
            for (const std::string& entry : option.strings) {
                if (Lower(entry) == wanted) {
                    value.text = entry;
                    break;
                }
            }
        }
        break;
    case DeviceOption::Type::Bool:
    case DeviceOption::Type::Int:
    case DeviceOption::Type::Fixed:
        for (const std::string& part : SplitCommas(text)) {
            std::optional<double> number;
            if (option.type != DeviceOption::Type::Bool) {
                number = ParseNumber(part);
            } else if (const std::optional<bool> flag = ParseBool(part)) {
                number = *flag ? 1.0 : 0.0;
            }
            // One unreadable part refuses the whole text; no partial list is returned.
            if (!number) {
                return Failure{Refusal(option, text)};
            }
            value.numbers.push_back(*number);
        }
        // Check would find a wrong count as well, but its message would be replaced below by the
        // plain refusal, which does not say how many values were given.
        if (!TakesCount(option, value.numbers.size())) {
            return Failure{CountRefusal(option, value.numbers.size(), text)};
        }
        break;
    }
    if (Result<void> checked = Check(option, value); !checked) {
        // For numbers, Check's message quotes only the one it refused, so the message is made anew
        // with the whole text as typed. For a String, Check has already quoted the full text.
        return option.IsNumeric() ? Failure{Refusal(option, text)} : Failure{checked.Error()};
    }
    return value;
}

// Numbers are joined by bare commas, which Parse splits again, so two Bool values of 1 and 0
// become "yes,no". Fixed values keep at most four decimals and may come back slightly different.
std::string OptionText::Format(const DeviceOption& option, const OptionValue& value) {
    switch (option.type) {
    case DeviceOption::Type::Button:
        return {};
    case DeviceOption::Type::String:
        return value.text;
    case DeviceOption::Type::Bool:
    case DeviceOption::Type::Int:
    case DeviceOption::Type::Fixed:
        break;
    }
    std::string text;
    for (double number : value.numbers) {
        if (!text.empty()) {
            text += ",";
        }
        text += option.type == DeviceOption::Type::Bool ? (number != 0 ? "yes" : "no")
                                                        : FormatNumber(number, option.type);
    }
    return text;
}

} // namespace vellory
