#include "app/commands/CaseFold.h"

#include "platform/text/Utf8.h"

namespace vistrel::commands {

namespace {

bool Within(char32_t c, char32_t low, char32_t high) {
    return c >= low && c <= high;
}

// Latin Extended-A pairs capital and small letters as neighbours; in two runs the capital is odd.
char32_t FoldLatinExtendedA(char32_t c) {
    if (c == 0x0130) {  // capital I with dot: no one-to-one small letter
        return c;
    }
    if (c == 0x0178) {
        return 0x00FF;
    }
    if (c == 0x017F) {  // long s
        return 's';
    }
    const bool capitalIsOdd = Within(c, 0x0139, 0x0148) || Within(c, 0x0179, 0x017E);
    if (c == 0x0138 || c == 0x0149) {  // kra, n preceded by apostrophe: small only
        return c;
    }
    const bool isCapital = (c % 2 == 1) == capitalIsOdd;
    return isCapital ? c + 1 : c;
}

}  // namespace

char32_t FoldCase(char32_t c) {
    if (Within(c, 'A', 'Z')) {
        return c + 0x20;
    }
    if (c < 0x80) {
        return c;
    }
    if (Within(c, 0x00C0, 0x00DE) && c != 0x00D7) {
        return c + 0x20;
    }
    if (c == 0x00B5) {  // micro sign folds to small mu
        return 0x03BC;
    }
    if (Within(c, 0x0100, 0x017F)) {
        return FoldLatinExtendedA(c);
    }
    if (Within(c, 0x0391, 0x03AB) && c != 0x03A2) {
        return c + 0x20;
    }
    if (c == 0x0386) {
        return 0x03AC;
    }
    if (Within(c, 0x0388, 0x038A)) {
        return c + 0x25;
    }
    if (c == 0x038C) {
        return 0x03CC;
    }
    if (Within(c, 0x038E, 0x038F)) {
        return c + 0x3F;
    }
    if (c == 0x03C2) {  // final sigma
        return 0x03C3;
    }
    if (Within(c, 0x0410, 0x042F)) {
        return c + 0x20;
    }
    if (Within(c, 0x0400, 0x040F)) {
        return c + 0x50;
    }
    return c;
}

bool EqualsFoldingCase(std::string_view a, std::string_view b) {
    const std::u32string left = text::decodeUtf8(a);
    const std::u32string right = text::decodeUtf8(b);
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (FoldCase(left[i]) != FoldCase(right[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace vistrel::commands
