#pragma once
// The pull reader under xml::parse and xml::check_well_formed. Internal to
// the xml module: other modules include xml.hpp only.
//
// It yields one event per call with the byte position where the event
// begins. Text is reported even when it is only white space, so the position
// of a start-tag event is always the offset of its '<'. End tags are checked
// against the open start tags here. Office parts have no DTD, so a document
// type declaration, and a reference to an entity XML does not predefine, are
// refused (`refused()`): readers refuse such a part, and reading the
// reference as text would let an edit write it back as text.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "xml/xml.hpp"

namespace xml::detail {

// `xml::parse` along the reader's events only, never its fast road: the
// road whose trees and messages the fast one must match.
lib::Result<XmlTree> parse_by_reader(std::string_view bytes);

// The fast road of `xml::check_well_formed`: true only for a part the check
// accepts; false sends the part to the reader's events, which also make
// every message.
bool well_formed_fast(std::string_view bytes);

// `xml::check_well_formed` along the reader's events only.
lib::Status check_by_reader(std::string_view bytes);

// Whether `name`, the text between '&' and ';', is one of the five
// predefined entities or a character reference to a character.
bool is_known_reference(std::string_view name);
// Why the reference `ref` ('&' through ';') is refused.
std::string reference_refusal(std::string_view ref);
// Why the first reference of a raw attribute value that does not resolve is
// refused; empty when every one resolves.
std::string value_reference_refusal(std::string_view raw);
// The refusal of a part that is not well-formed for a reason of `why`,
// naming the part when the request knows its name.
lib::ErrorChain not_well_formed(std::string_view bytes, lib::ErrorChain why);

inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first `c` in [p, e), or e. Most stretches in office XML are a few bytes
// long, where a plain loop beats the call into memchr.
inline const char* find_byte(const char* p, const char* e, char c) {
    const char* stop = e - p > 16 ? p + 16 : e;
    for (; p < stop; ++p)
        if (*p == c) return p;
    if (p == e) return e;
    const void* f = std::memchr(p, c, static_cast<std::size_t>(e - p));
    return f ? static_cast<const char*>(f) : e;
}

enum class EventKind : unsigned char {
    start,    // <name ...>
    empty,    // <name .../>
    end,      // </name>
    text,     // character data, references included
    cdata,    // <![CDATA[...]]>
    comment,  // <!--...-->
    pi,       // <?...?>, the XML declaration included
    eof,
    error,
};

struct Event {
    EventKind kind = EventKind::eof;
    std::size_t pos = 0;        // where the event begins
    std::size_t end = 0;        // just after the event
    std::string_view tag;       // start / empty: bytes between '<' and '>' without a trailing '/'
    std::size_t name_len = 0;   // start / empty: length of the name at the front of `tag`
};

class Reader {
public:
    explicit Reader(std::string_view buf) : buf_(buf) {}

    // The message of the last error event.
    const std::string& error() const { return error_; }
    // Whether the last error refuses a DTD or an undefined reference rather
    // than broken markup.
    bool refused() const { return refused_; }
    std::size_t position() const { return pos_; }

    Event next() {
        Event ev;
        ev.pos = pos_;
        const char* b = buf_.data();
        const std::size_t n = buf_.size();
        if (pos_ >= n) {
            ev.kind = EventKind::eof;
            ev.end = pos_;
            return ev;
        }
        if (b[pos_] != '<') return text(ev);
        std::size_t i = pos_ + 1;
        if (i >= n) return fail(ev, "syntax error: tag not closed: `>` not found before end of input");
        char c = b[i];
        if (c == '/') return end_tag(ev);
        if (c == '!') return bang(ev);
        if (c == '?') return pi(ev);
        return start_tag(ev);
    }

private:
    Event fail(Event& ev, std::string msg) {
        error_ = std::move(msg);
        ev.kind = EventKind::error;
        return ev;
    }
    Event refuse(Event& ev, std::string msg) {
        refused_ = true;
        return fail(ev, std::move(msg));
    }
    Event done(Event& ev, EventKind kind, std::size_t end) {
        ev.kind = kind;
        ev.end = end;
        pos_ = end;
        return ev;
    }

    Event text(Event& ev) {
        const char* b = buf_.data();
        const std::size_t n = buf_.size();
        std::size_t stop = static_cast<std::size_t>(find_byte(b + pos_, b + n, '<') - b);
        std::size_t i = pos_;
        while (i < stop) {
            std::size_t a = static_cast<std::size_t>(find_byte(b + i, b + stop, '&') - b);
            if (a >= stop) break;
            std::size_t j = a + 1;
            while (j < stop && b[j] != ';' && b[j] != '&' && !is_space(static_cast<unsigned char>(b[j]))) ++j;
            if (j >= n) {
                ev.pos = a;
                return fail(ev, "syntax error: reference not closed: `;` not found before end of input");
            }
            if (j >= stop || b[j] != ';' || j == a + 1) {
                ev.pos = a;
                return fail(ev, "syntax error: unescaped `&` in text");
            }
            if (!is_known_reference(std::string_view(b + a + 1, j - a - 1))) {
                ev.pos = a;
                return refuse(ev, reference_refusal(std::string_view(b + a, j + 1 - a)));
            }
            i = j + 1;
        }
        return done(ev, EventKind::text, stop);
    }

    // Finds the '>' that closes a start tag, skipping quoted attribute values.
    std::size_t find_tag_end(std::size_t i) const {
        const char* b = buf_.data();
        const std::size_t n = buf_.size();
        while (i < n) {
            char c = b[i];
            if (c == '>') return i;
            if (c == '"' || c == '\'') {
                i = static_cast<std::size_t>(find_byte(b + i + 1, b + n, c) - b);
                if (i >= n) return n;
                ++i;
                continue;
            }
            ++i;
        }
        return n;
    }

    Event start_tag(Event& ev) {
        const char* b = buf_.data();
        const std::size_t n = buf_.size();
        std::size_t first = pos_ + 1;
        std::size_t gt = find_tag_end(first);
        if (gt >= n) return fail(ev, "syntax error: tag not closed: `>` not found before end of input");
        std::size_t last = gt;
        bool empty = false;
        if (last > first && b[last - 1] == '/') {
            --last;
            empty = true;
        }
        std::size_t k = first;
        while (k < last && !is_space(static_cast<unsigned char>(b[k]))) ++k;
        if (k == first) return fail(ev, "syntax error: tag name is missing after `<`");
        ev.tag = std::string_view(b + first, last - first);
        ev.name_len = k - first;
        if (!empty) open_.push_back(std::string_view(b + first, k - first));
        return done(ev, empty ? EventKind::empty : EventKind::start, gt + 1);
    }

    Event end_tag(Event& ev) {
        const char* b = buf_.data();
        const std::size_t n = buf_.size();
        std::size_t first = pos_ + 2;
        const void* gtp = first < n ? std::memchr(b + first, '>', n - first) : nullptr;
        if (!gtp) return fail(ev, "syntax error: tag not closed: `>` not found before end of input");
        std::size_t gt = static_cast<std::size_t>(static_cast<const char*>(gtp) - b);
        std::size_t last = gt;
        while (last > first && is_space(static_cast<unsigned char>(b[last - 1]))) --last;
        std::string_view name(b + first, last - first);
        if (open_.empty())
            return fail(ev, fmt::format("ill-formed document: close tag `</{}>` does not match any open tag",
                                        lib::escape_controls(name)));
        if (open_.back() != name)
            return fail(ev, fmt::format("ill-formed document: expected `</{}>`, but `</{}>` was found",
                                        lib::escape_controls(open_.back()), lib::escape_controls(name)));
        open_.pop_back();
        return done(ev, EventKind::end, gt + 1);
    }

    bool starts_at(std::size_t i, std::string_view s) const {
        return buf_.size() - i >= s.size() && buf_.compare(i, s.size(), s) == 0;
    }

    Event bang(Event& ev) {
        const char* b = buf_.data();
        const std::size_t n = buf_.size();
        std::size_t i = pos_ + 2;
        if (starts_at(i, "--")) {
            std::size_t f = buf_.find("-->", i + 2);
            if (f == std::string_view::npos)
                return fail(ev, "syntax error: comment not closed: `-->` not found before end of input");
            return done(ev, EventKind::comment, f + 3);
        }
        if (starts_at(i, "[CDATA[")) {
            std::size_t f = buf_.find("]]>", i + 7);
            if (f == std::string_view::npos)
                return fail(ev, "syntax error: CDATA not closed: `]]>` not found before end of input");
            return done(ev, EventKind::cdata, f + 3);
        }
        static constexpr std::string_view doctype = "DOCTYPE";
        bool is_doctype = n - i >= doctype.size();
        for (std::size_t k = 0; is_doctype && k < doctype.size(); ++k) {
            char c = b[i + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            is_doctype = c == doctype[k];
        }
        if (is_doctype) return refuse(ev, "document type declarations are not allowed");
        return fail(ev, "syntax error: unknown or missed symbol in markup");
    }

    Event pi(Event& ev) {
        std::size_t f = buf_.find("?>", pos_ + 2);
        if (f == std::string_view::npos)
            return fail(ev, "syntax error: processing instruction or xml declaration not closed: `?>` not found before end of input");
        return done(ev, EventKind::pi, f + 2);
    }

    std::string_view buf_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::string error_;
    bool refused_ = false;
};

// Strict attribute iteration over the bytes of a tag (as in Event::tag),
// starting after the name. Positions in messages count from the first byte
// after '<'. Repeated names are not checked.
class AttrIter {
public:
    enum class Step : unsigned char { attr, done, error };

    AttrIter(std::string_view tag, std::size_t name_len) : tag_(tag), i_(name_len) {}

    const std::string& error() const { return error_; }

    Step next(std::string_view& name, std::string_view& raw_value) {
        const char* t = tag_.data();
        const std::size_t n = tag_.size();
        std::size_t i = i_;
        while (i < n && is_space(static_cast<unsigned char>(t[i]))) ++i;
        if (i >= n) {
            i_ = n;
            return Step::done;
        }
        std::size_t key = i;
        while (i < n && t[i] != '=' && !is_space(static_cast<unsigned char>(t[i]))) ++i;
        std::size_t key_end = i;
        if (key_end == key) return fail(fmt::format("position {}: attribute name is missing before `=`", key));
        while (i < n && is_space(static_cast<unsigned char>(t[i]))) ++i;
        if (i >= n || t[i] != '=')
            return fail(fmt::format("position {}: attribute key must be directly followed by `=` or space", i));
        ++i;
        while (i < n && is_space(static_cast<unsigned char>(t[i]))) ++i;
        if (i >= n) return fail(fmt::format("position {}: `=` must be followed by an attribute value", i));
        char q = t[i];
        if (q != '"' && q != '\'')
            return fail(fmt::format("position {}: attribute value must be enclosed in `\"` or `'`", i));
        std::size_t vend = static_cast<std::size_t>(find_byte(t + i + 1, t + n, q) - t);
        if (vend >= n) return fail(fmt::format("position {}: missing closing quote `{}` in attribute value", n, q));
        name = std::string_view(t + key, key_end - key);
        raw_value = std::string_view(t + i + 1, vend - i - 1);
        i_ = vend + 1;
        return Step::attr;
    }

private:
    Step fail(std::string msg) {
        error_ = std::move(msg);
        return Step::error;
    }
    std::string_view tag_;
    std::size_t i_;
    std::string error_;
};

}  // namespace xml::detail
