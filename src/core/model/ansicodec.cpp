// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1252 through ICU: the converter fills the tables once, ICU's UTF-8
// macros read UTF-8, and ICU's transliterator finds the Latin form of what the
// code page cannot hold. The five byte values Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) decode to the C1 control of the same value,
// as Windows itself does, so that all 256 bytes survive a round trip through
// the screen.
#include "core/model/ansicodec.h"

#include <unicode/normalizer2.h>
#include <unicode/rep.h>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/uniset.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ansi {
namespace {

// Every character the code page holds lies below U+2200.
constexpr size_t kTableEnd = 0x2200;

struct Tables {
    std::array<char32_t, 256> toUni{};
    std::array<short, kTableEnd> byte{};
    // The UTF-8 form of each byte: length, then up to three bytes.
    std::array<std::array<char, 4>, 256> utf8{};

    Tables() {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* conv = ucnv_open("windows-1252", &status);
        for (int b = 0; b < 256; ++b) {
            char32_t cp = static_cast<char32_t>(b);
            if (conv != nullptr && U_SUCCESS(status)) {
                char in[1] = {static_cast<char>(b)};
                UChar out[4];
                UErrorCode st = U_ZERO_ERROR;
                ucnv_reset(conv);
                int32_t n = ucnv_toUChars(conv, out, 4, in, 1, &st);
                if (U_SUCCESS(st) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A)
                    cp = out[0];
            } else if (b >= 0x80 && b <= 0x9F) {
                static constexpr char16_t c1[32] = {
                    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
                cp = c1[b - 0x80];
            }
            toUni[static_cast<size_t>(b)] = cp;
        }
        if (conv != nullptr)
            ucnv_close(conv);
        byte.fill(-1);
        for (int b = 255; b >= 0; --b) {
            const char32_t u = toUni[static_cast<size_t>(b)];
            if (u < kTableEnd)
                byte[u] = static_cast<short>(b);
            auto& e = utf8[static_cast<size_t>(b)];
            int32_t len = 0;
            uint8_t out[4];
            U8_APPEND_UNSAFE(out, len, u);
            e[0] = static_cast<char>(len);
            for (int32_t k = 0; k < len; ++k)
                e[static_cast<size_t>(k) + 1] = static_cast<char>(out[k]);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

bool isOfAScript(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    return script != USCRIPT_COMMON && script != USCRIPT_INHERITED;
}

UScriptCode scriptOf(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(c, &status);
}

// The text the transliterator edits in place. A plain string moves all that
// follows an edit at every replacement, which made a long paste cost the
// square of its length. Here the edits happen at a gap that follows the
// transliterator through the text, and what a rule builds past the end of the
// text (its scratch space) is kept apart, so an edit moves only the
// characters between it and the edit before. Reads and writes behave as ICU's
// own string does, index for index.
class GapText final : public icu::Replaceable {
public:
    explicit GapText(const icu::UnicodeString& text)
        : m_buf(static_cast<size_t>(text.length()) + kSlack), m_gapEnd(kSlack) {
        text.extract(0, text.length(), m_buf.data() + kSlack);
    }

    int32_t size() const { return mainLength() + static_cast<int32_t>(m_tail.size()); }

    // The character at `i`, which must lie in the text; `main` is
    // mainLength().
    char16_t at(int32_t i, int32_t main) const {
        if (i < m_gapStart)
            return m_buf[static_cast<size_t>(i)];
        if (i < main)
            return m_buf[static_cast<size_t>(i + gapLength())];
        return m_tail[static_cast<size_t>(i - main)];
    }

    // The code point at `i` as ICU's string gives it: a surrogate pair whole
    // from either half, a lone surrogate as it is, U+FFFF outside the text.
    UChar32 codePointAt(int32_t i) const {
        const int32_t main = mainLength();
        const int32_t n = main + static_cast<int32_t>(m_tail.size());
        if (i < 0 || i >= n)
            return 0xFFFF;
        const char16_t c = at(i, main);
        if (!U16_IS_SURROGATE(c))
            return c;
        if (U16_IS_SURROGATE_LEAD(c)) {
            if (i + 1 < n) {
                const char16_t t = at(i + 1, main);
                if (U16_IS_TRAIL(t))
                    return U16_GET_SUPPLEMENTARY(c, t);
            }
        } else if (i > 0) {
            const char16_t l = at(i - 1, main);
            if (U16_IS_LEAD(l))
                return U16_GET_SUPPLEMENTARY(l, c);
        }
        return c;
    }

    icu::UnicodeString toString() const {
        icu::UnicodeString s;
        extractBetween(0, size(), s);
        return s;
    }

    void extractBetween(int32_t start, int32_t limit, icu::UnicodeString& target) const override {
        pin(start);
        pin(limit);
        target.remove();
        const int32_t main = mainLength();
        int32_t i = start;
        if (const int32_t end = std::min(limit, m_gapStart); i < end) {
            target.append(m_buf.data() + i, end - i);
            i = end;
        }
        if (const int32_t end = std::min(limit, main); i < end) {
            target.append(m_buf.data() + i + gapLength(), end - i);
            i = end;
        }
        if (i < limit)
            target.append(m_tail.data() + (i - main), limit - i);
    }

    void handleReplaceBetween(int32_t start, int32_t limit,
                              const icu::UnicodeString& text) override {
        pin(start);
        pin(limit);
        replace(start, std::max(start, limit), text.getBuffer(), text.length());
    }

    void copy(int32_t start, int32_t limit, int32_t dest) override {
        if (limit <= start)
            return;
        icu::UnicodeString piece;
        extractBetween(start, limit, piece);
        pin(dest);
        replace(dest, dest, piece.getBuffer(), piece.length());
    }

    UBool hasMetaData() const override { return false; }

    GapText* clone() const override { return new GapText(*this); }

protected:
    int32_t getLength() const override { return size(); }

    char16_t getCharAt(int32_t offset) const override {
        return offset >= 0 && offset < size() ? at(offset, mainLength()) : char16_t(0xFFFF);
    }

    UChar32 getChar32At(int32_t offset) const override { return codePointAt(offset); }

private:
    // Room made at a time, so that short insertions rarely grow the buffer.
    static constexpr int32_t kSlack = 256;
    // A scratch space longer than this joins the main text.
    static constexpr size_t kTailMax = 1024;

    int32_t gapLength() const { return m_gapEnd - m_gapStart; }

    int32_t mainLength() const { return static_cast<int32_t>(m_buf.size()) - gapLength(); }

    void pin(int32_t& i) const { i = std::clamp(i, 0, size()); }

    void replace(int32_t start, int32_t limit, const char16_t* src, int32_t n) {
        if (start == limit && n == 0)
            return;
        const int32_t main = mainLength();
        if (start >= main) {
            // In the scratch space, or appended at the end.
            m_tail.replace(static_cast<size_t>(start - main), static_cast<size_t>(limit - start),
                           n > 0 ? src : u"", static_cast<size_t>(n));
            if (m_tail.size() > kTailMax)
                joinTail();
            return;
        }
        if (limit > main)
            joinTail();
        moveGap(start);
        m_gapEnd += limit - start;
        insertAtGap(src, n);
    }

    void insertAtGap(const char16_t* src, int32_t n) {
        if (n <= 0)
            return;
        if (gapLength() < n) {
            const auto back = static_cast<int32_t>(m_buf.size()) - m_gapEnd;
            const size_t grown =
                std::max(m_buf.size() * 2, static_cast<size_t>(m_gapStart + back + n + kSlack));
            std::vector<char16_t> buf(grown);
            std::copy_n(m_buf.begin(), m_gapStart, buf.begin());
            std::copy_n(m_buf.begin() + m_gapEnd, back, buf.end() - back);
            m_gapEnd = static_cast<int32_t>(grown) - back;
            m_buf.swap(buf);
        }
        std::copy_n(src, n, m_buf.begin() + m_gapStart);
        m_gapStart += n;
    }

    void moveGap(int32_t pos) {
        char16_t* b = m_buf.data();
        if (pos < m_gapStart) {
            const int32_t n = m_gapStart - pos;
            std::memmove(b + m_gapEnd - n, b + pos, static_cast<size_t>(n) * sizeof(char16_t));
            m_gapStart = pos;
            m_gapEnd -= n;
        } else if (pos > m_gapStart) {
            const int32_t n = pos - m_gapStart;
            std::memmove(b + m_gapStart, b + m_gapEnd, static_cast<size_t>(n) * sizeof(char16_t));
            m_gapStart = pos;
            m_gapEnd += n;
        }
    }

    void joinTail() {
        if (m_tail.empty())
            return;
        moveGap(mainLength());
        insertAtGap(m_tail.data(), static_cast<int32_t>(m_tail.size()));
        m_tail.clear();
    }

    // [0, m_gapStart) and [m_gapEnd, end) hold the text, m_tail what follows.
    std::vector<char16_t> m_buf;
    int32_t m_gapStart = 0;
    int32_t m_gapEnd = 0;
    std::u16string m_tail;
};

// The runs of one script that ICU's Any-Latin cuts a text into, from a given
// point on: characters of no script of their own (blanks, digits, emoji,
// combining marks) join the run on either side. `carried` is the script of
// the last character of a script before that point, whose run the first run
// continues.
class ScriptRuns {
public:
    ScriptRuns(const GapText& text, int32_t from, int32_t to, UScriptCode carried)
        : m_text(text), m_textStart(from), m_textLimit(to), m_carried(carried), limit(from) {}

    bool next() {
        script = m_carried;
        m_carried = USCRIPT_INVALID_CODE;
        start = limit;
        if (start == m_textLimit)
            return false;
        while (start > m_textStart && !isOfAScript(m_text.codePointAt(start - 1)))
            --start;
        for (; limit < m_textLimit; ++limit) {
            const UScriptCode s = scriptOf(m_text.codePointAt(limit));
            if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED)
                continue;
            if (script == USCRIPT_INVALID_CODE)
                script = s;
            else if (s != script)
                break;
        }
        return true;
    }

    // The run that reaches the end of the range goes on past it.
    bool atEnd() const { return limit == m_textLimit; }

    void adjustLimit(int32_t delta) {
        limit += delta;
        m_textLimit += delta;
    }

private:
    const GapText& m_text;
    const int32_t m_textStart;
    int32_t m_textLimit;
    UScriptCode m_carried;

public:
    UScriptCode script = USCRIPT_INVALID_CODE;
    int32_t start = 0;
    int32_t limit;
};

// "Any-Latin; Latin-ASCII" over the characters the code page cannot hold.
// ICU's transliterators are not safe to share between threads: one lock.
//
// ICU applies the two, for every run of such characters, with the whole text
// as context; its Any-Latin then finds the run's scripts by walking the text
// from its start, and the edits move all the text after them: both cost the
// length of the text at every run. The steps below are the same steps in the
// same order with the same transliterators, so the result is ICU's own, but
// the script in force is carried along instead of found again, and the text
// is a GapText.
class LatinTransliterator {
public:
    LatinTransliterator() {
        UErrorCode status = U_ZERO_ERROR;
        m_translit.reset(icu::Transliterator::createInstance(
            icu::UnicodeString(u"Any-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            m_translit.reset();
        if (m_translit) {
            auto* outside = new icu::UnicodeSet();
            const Tables& t = tables();
            for (char32_t u : t.toUni)
                outside->add(static_cast<UChar32>(u));
            outside->complement();
            outside->freeze();
            m_translit->adoptFilter(outside);
            m_outside = outside;
            // The steps below take the compound apart; anything else than
            // the two parts expected goes through ICU whole.
            if (m_translit->countElements() == 2) {
                status = U_ZERO_ERROR;
                const icu::Transliterator& any = m_translit->getElement(0, status);
                const icu::Transliterator& ascii = m_translit->getElement(1, status);
                if (U_SUCCESS(status) && any.getID() == icu::UnicodeString(u"Any-Latin") &&
                    any.getFilter() == nullptr)
                    m_ascii = &ascii;
            }
        }
        status = U_ZERO_ERROR;
        m_nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status))
            m_nfc = nullptr;
    }

    void apply(icu::UnicodeString& text) {
        std::lock_guard lock(m_mutex);
        if (m_nfc != nullptr) {
            // Combined forms first, so that "e" with a combining accent finds
            // the "é" the code page holds.
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString composed = m_nfc->normalize(text, status);
            if (U_SUCCESS(status))
                text = std::move(composed);
        }
        if (!m_translit)
            return;
        if (m_ascii == nullptr) {
            m_translit->transliterate(text);
            return;
        }
        GapText gap(text);
        text.remove();
        Pass(*this, gap).run();
        text = gap.toString();
    }

private:
    // One transliteration of one text.
    class Pass {
    public:
        Pass(LatinTransliterator& owner, GapText& text) : m_owner(owner), m_text(text) {}

        // Each run of characters outside the code page through both parts,
        // as ICU's compound with its filter does it.
        void run() {
            UTransPosition pos{0, m_text.size(), 0, m_text.size()};
            int32_t globalLimit = pos.limit;
            for (;;) {
                UChar32 c;
                while (pos.start < globalLimit &&
                       !m_owner.m_outside->contains(c = m_text.codePointAt(pos.start)))
                    pos.start += U16_LENGTH(c);
                pos.limit = pos.start;
                while (pos.limit < globalLimit &&
                       m_owner.m_outside->contains(c = m_text.codePointAt(pos.limit)))
                    pos.limit += U16_LENGTH(c);
                if (pos.limit == pos.start)
                    break;
                const int32_t limit = pos.limit;
                bothParts(pos);
                globalLimit += pos.limit - limit;
            }
        }

    private:
        void bothParts(UTransPosition& pos) {
            const int32_t start = pos.start;
            toLatin(pos);
            pos.start = start;
            if (pos.start != pos.limit)
                m_owner.m_ascii->filteredTransliterate(m_text, pos, false);
            pos.start = pos.limit;
        }

        // Any-Latin over [pos.start, pos.limit): each script run through its
        // own transliterator.
        void toLatin(UTransPosition& pos) {
            const int32_t allStart = pos.start;
            int32_t allLimit = pos.limit;
            for (; m_scanned < allStart; ++m_scanned)
                if (const UChar32 c = m_text.codePointAt(m_scanned); isOfAScript(c))
                    m_lastScript = scriptOf(c);
            ScriptRuns it(m_text, allStart, allLimit, m_lastScript);
            while (it.next()) {
                if (it.limit <= allStart)
                    continue;
                if (it.atEnd()) {
                    lastRun(pos, it, allStart, allLimit);
                    break;
                }
                const icu::Transliterator* t = m_owner.forScript(it.script);
                if (t == nullptr)
                    continue;
                pos.start = std::max(allStart, it.start);
                pos.limit = it.limit;
                const int32_t limit = pos.limit;
                t->filteredTransliterate(m_text, pos, false);
                const int32_t delta = pos.limit - limit;
                allLimit += delta;
                it.adjustLimit(delta);
            }
            pos.limit = allLimit;
        }

        // The run that reaches the end of the characters being changed goes
        // on into the text after them, and what ICU does with the end of the
        // range depends on the next character of a script there: a run with
        // no script yet takes that one; and when the run's own script has no
        // transliterator, that next script's run reaches back over the
        // characters of no script at the range's end.
        void lastRun(UTransPosition& pos, const ScriptRuns& it, int32_t allStart,
                     int32_t& allLimit) {
            const int32_t next = nextOfAScript(allLimit, pos.contextLimit);
            const UScriptCode after =
                next < pos.contextLimit ? scriptOf(m_text.codePointAt(next)) : USCRIPT_INVALID_CODE;
            int32_t from = std::max(allStart, it.start);
            const icu::Transliterator* t = nullptr;
            if (it.script == USCRIPT_INVALID_CODE) {
                t = m_owner.forScript(after);
            } else {
                t = m_owner.forScript(it.script);
                if (t == nullptr && after != USCRIPT_INVALID_CODE && after != it.script) {
                    t = m_owner.forScript(after);
                    from = allLimit;
                    while (from > allStart && !isOfAScript(m_text.codePointAt(from - 1)))
                        --from;
                }
            }
            if (t == nullptr || from >= allLimit)
                return;
            pos.start = from;
            pos.limit = allLimit;
            t->filteredTransliterate(m_text, pos, false);
            allLimit = pos.limit;
        }

        // The first character of a script at or after `from`, or `end`. The
        // text there is still as it came, so the answer is kept as a distance
        // from the end of the text, which no edit before it changes.
        int32_t nextOfAScript(int32_t from, int32_t end) {
            const int32_t length = m_text.size();
            if (m_nextFromEnd >= 0 && length - m_nextFromEnd >= from)
                return std::min(length - m_nextFromEnd, end);
            int32_t i = from;
            while (i < end && !isOfAScript(m_text.codePointAt(i)))
                ++i;
            m_nextFromEnd = length - i;
            return i;
        }

        LatinTransliterator& m_owner;
        GapText& m_text;
        // The text before m_scanned is final; m_lastScript is the script of
        // its last character of a script.
        int32_t m_scanned = 0;
        UScriptCode m_lastScript = USCRIPT_INVALID_CODE;
        int32_t m_nextFromEnd = -1;
    };

    // The transliterator Any-Latin uses for a script, made at its first use.
    const icu::Transliterator* forScript(UScriptCode script) {
        if (script == USCRIPT_LATIN || script == USCRIPT_INVALID_CODE)
            return nullptr;
        auto [it, fresh] = m_scripts.try_emplace(script);
        if (fresh) {
            const icu::UnicodeString name(uscript_getShortName(script), -1, US_INV);
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
                name + icu::UnicodeString(u"-Latin"), UTRANS_FORWARD, status));
            if (U_FAILURE(status) || !t) {
                // As Any-Latin does: the detour through Latin is asked with
                // the status of the failed first try, which a failure keeps.
                t.reset(icu::Transliterator::createInstance(
                    name + icu::UnicodeString(u"-Latin;Latin-Latin"), UTRANS_FORWARD, status));
                if (U_FAILURE(status))
                    t.reset();
            }
            it->second = std::move(t);
        }
        return it->second.get();
    }

    std::mutex m_mutex;
    std::unique_ptr<icu::Transliterator> m_translit;
    const icu::UnicodeSet* m_outside = nullptr;
    const icu::Transliterator* m_ascii = nullptr;
    std::map<UScriptCode, std::unique_ptr<icu::Transliterator>> m_scripts;
    const icu::Normalizer2* m_nfc = nullptr;
};

LatinTransliterator& latin() {
    static LatinTransliterator t;
    return t;
}

// The bytes of a text that may hold any character: its Latin form, and "?"
// for whatever still has no byte.
void appendLatinBytes(icu::UnicodeString text, std::string& out) {
    latin().apply(text);
    const int32_t n = text.length();
    for (int32_t i = 0; i < n;) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const int b = byteOf(static_cast<char32_t>(c));
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
}

icu::UnicodeString unicodeOf(QStringView text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// A run of at least eight ASCII bytes from `i`, skipped at once.
size_t skipAscii(const unsigned char* p, size_t i, size_t n) {
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & 0x8080808080808080ULL) != 0)
            break;
        i += 8;
    }
    return i;
}

}  // namespace

char32_t toUnicode(unsigned char byte) {
    return tables().toUni[byte];
}

int byteOf(char32_t ch) {
    return ch < kTableEnd ? tables().byte[ch] : -1;
}

QString decode(std::string_view bytes) {
    const auto& t = tables();
    QString s;
    s.resize(static_cast<qsizetype>(bytes.size()));
    QChar* out = s.data();
    for (unsigned char b : bytes)
        *out++ = QChar(static_cast<char16_t>(t.toUni[b]));
    return s;
}

bool canEncode(QStringView text) {
    for (QChar c : text)
        if (c.isSurrogate() || byteOf(c.unicode()) < 0)
            return false;
    return true;
}

QString latinForm(QStringView text) {
    if (canEncode(text))
        return text.toString();
    icu::UnicodeString u = unicodeOf(text);
    latin().apply(u);
    QString out;
    out.reserve(u.length());
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (byteOf(static_cast<char32_t>(c)) < 0)
            out.append(QLatin1Char('?'));
        else
            out.append(QChar(static_cast<char16_t>(c)));
    }
    return out;
}

std::string encode(QStringView text, bool* changed) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    bool slow = false;
    for (QChar c : text) {
        const int b = c.isSurrogate() ? -1 : byteOf(c.unicode());
        if (b < 0) {
            slow = true;
            break;
        }
        out.push_back(static_cast<char>(b));
    }
    if (slow) {
        out.clear();
        appendLatinBytes(unicodeOf(text), out);
    }
    if (changed != nullptr)
        *changed = slow;
    return out;
}

namespace {

// The code point of the UTF-8 sequence at `i`, moving `i` past it; negative
// for a malformed one, past which `i` moves as ICU's reader does. Looks at no
// more than one sequence's bytes, so that a text of any length is read with
// ICU's 32-bit positions.
UChar32 nextCodePoint(const unsigned char* p, size_t& i, size_t n) {
    int32_t k = 0;
    const auto window = static_cast<int32_t>(std::min<size_t>(n - i, U8_MAX_LENGTH));
    UChar32 c;
    U8_NEXT(p + i, k, window, c);
    i += static_cast<size_t>(k);
    return c;
}

}  // namespace

std::string fromUtf8(std::string_view utf8, bool* changed) {
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    bool slow = false;
    bool broken = false;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out.push_back(static_cast<char>(p[i++]));
            continue;
        }
        const UChar32 c = nextCodePoint(p, i, n);
        if (c < 0) {
            broken = true;
            out.push_back('?');
            continue;
        }
        const int b = byteOf(static_cast<char32_t>(c));
        if (b < 0) {
            slow = true;
            break;
        }
        out.push_back(static_cast<char>(b));
    }
    if (slow) {
        // The whole text goes through the transliterator, so that each
        // character sees its neighbours (Han syllables are set apart by a
        // blank). A byte outside any sequence stands as U+FFFD, which has no
        // Latin form and so becomes "?".
        icu::UnicodeString u;
        for (size_t i = 0; i < n;) {
            const UChar32 c = nextCodePoint(p, i, n);
            u.append(c < 0 ? UChar32(0xFFFD) : c);
        }
        out.clear();
        appendLatinBytes(u, out);
    }
    if (changed != nullptr)
        *changed = slow || broken;
    return out;
}

void appendUtf8(std::string_view bytes, std::string& out) {
    const auto& t = tables();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const size_t ascii = skipAscii(p, i, n);
        if (ascii > i) {
            out.append(bytes.data() + i, ascii - i);
            i = ascii;
            continue;
        }
        const auto& e = t.utf8[p[i++]];
        out.append(e.data() + 1, static_cast<size_t>(e[0]));
    }
}

bool isMultiByteUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    bool multiByte = false;
    for (size_t i = 0; i < n;) {
        i = skipAscii(p, i, n);
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (nextCodePoint(p, i, n) < 0)
            return false;
        multiByte = true;
    }
    return multiByte;
}

bool hasHighBytes(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = skipAscii(p, 0, n);
    for (; i < n; ++i)
        if (p[i] & 0x80)
            return true;
    return false;
}

}  // namespace ansi
