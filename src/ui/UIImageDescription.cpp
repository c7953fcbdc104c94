/*
 * Turns a skin's image description into a UIImageDescription. Text with no '=' anywhere is taken
 * as a bare file name; otherwise it is read as key='value' pairs, and each value goes through the
 * geometry readers. The result is built in a local and copied to out only on success, so a failed
 * parse leaves out as it was.
 */
#include "ui/UIImageDescription.h"

namespace korvalis {

namespace {

// Stores the message only when the caller asked for one and returns false, so each error path is a
// single return.
bool Fail(std::string* error, std::string message)
{
    if (error != nullptr) {
        *error = std::move(message);
    }
    return false;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool ParseUIImageDescription(std::string_view text, UIImageDescription& out, std::string* error)
{
    UIImageDescription result;
    size_t firstNonSpace = 0;
    while (firstNonSpace < text.size() && IsSpace(text[firstNonSpace])) {
        ++firstNonSpace;
    }
    // Blank or whitespace-only text succeeds with a default description, whose empty file makes
    // IsEmpty true.
    if (firstNonSpace == text.size()) {
        out = result; // an empty description clears the image
        return true;
    }
    // A single '=' anywhere in the text switches to pair parsing, so a bare name containing '=' is
    // read as pairs.
    if (text.find('=') == std::string_view::npos) {
        result.file = std::string(text.substr(firstNonSpace));
        while (!result.file.empty() && IsSpace(result.file.back())) {
            result.file.pop_back();
        }
        out = result;
        return true;
    }
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        size_t eq = text.find('=', i);
        if (eq == std::string_view::npos) {
            return Fail(error,
                        "image description: key without value near \"" + std::string(text.substr(i)) + "\"");
        }
        std::string_view key = text.substr(i, eq - i);
        while (!key.empty() && IsSpace(key.back())) {
            key.remove_suffix(1);
        }
        i = eq + 1;
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        // Values must be quoted with ' or ". A value ends at the next matching quote, so 'a"b'
        // keeps the double quote inside it.
        if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) {
            return Fail(error, "image description: value of \"" + std::string(key) + "\" is not quoted");
        }
        char quote = text[i++];
        size_t end = text.find(quote, i);
        if (end == std::string_view::npos) {
            return Fail(error, "image description: unterminated quote after \"" + std::string(key) + "\"");
        }
        std::string_view value = text.substr(i, end - i);
        i = end + 1;
        bool ok = true;
        // Later pairs overwrite earlier ones, and res is read the same as file. Keys not listed
        // here leave ok true and are skipped.
        if (key == "file" || key == "res") {
            result.file = std::string(value);
        } else if (key == "source") {
            ok = ParseUIRect(value, result.source);
        } else if (key == "dest") {
            ok = ParseUIRect(value, result.dest);
        } else if (key == "corner") {
            ok = ParseUIRect(value, result.corner);
        } else if (key == "fade") {
            int fade = 0;
            // fade='300' or fade='-1' fails the range check, and then the whole description is
            // rejected.
            ok = ParseUIInt(value, fade) && fade >= 0 && fade <= 255;
            if (ok) {
                result.fade = static_cast<uint8_t>(fade);
            }
        } else if (key == "mask") {
            ok = ParseUIColor(value, result.mask);
        } else if (key == "hole") {
            ok = ParseUIBool(value, result.hole);
        } else if (key == "xtiled") {
            ok = ParseUIBool(value, result.xtiled);
        } else if (key == "ytiled") {
            ok = ParseUIBool(value, result.ytiled);
        }
        if (!ok) {
            return Fail(error, "image description: bad value '" + std::string(value) + "' for \"" +
                                   std::string(key) + "\"");
        }
    }
    // Pairs with no file or res, such as "source='0,0,20,20'" alone, are rejected.
    if (result.file.empty()) {
        return Fail(error, "image description names no file");
    }
    out = result;
    return true;
}

} // namespace korvalis
