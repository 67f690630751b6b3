/*
 * Builds the drawing instructions for PDF form fields: text boxes and list boxes with background,
 * border, clipped text and selection bars. parse_da reads colour, font name and size from a
 * default appearance string, and resolve_field_font turns such a name into a FieldFont with widths
 * and encoding. With both in an AppearanceLayout, text_content or list_box_content encodes,
 * measures and places the text, and form_xobject wraps the resulting stream in an object. An empty
 * optional means that the input cannot be drawn faithfully here, while a Result error comes from
 * resolving document objects. The functions keep no state between calls.
 */
#include "pdf/ap/ap.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "lib/utf8.hpp"
#include "pdf/text/text.hpp"

namespace pdf::ap {

using lib::Result;

namespace {
#include "pdf/ap/std_widths.inc"

std::string num(double v) { return text::format_pdf_number(v); }

// A decimal floating-point token, or inf / infinity / nan in any case.
std::optional<double> parse_number(std::string_view t) {
    // The sign is taken off here and put back at the end, because from_chars does not accept a
    // leading plus.
    std::string_view body = t;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    std::string lower;
    for (char c : body) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    bool neg = !t.empty() && t[0] == '-';
    // Infinity and nan count as numbers here, so callers that need a finite value must test for
    // it, as parse_da does.
    if (lower == "inf" || lower == "infinity") return neg ? -INFINITY : INFINITY;
    if (lower == "nan") return NAN;
    // The shape is checked by hand before converting. Digits on either side of the point count
    // together, so "5." and ".5" pass, while "." and "1e" are refused.
    std::size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t ed = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++ed;
        if (ed == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    std::string s(body);
    if (s.front() == '.') s.insert(s.begin(), '0');
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for a double, such as 1e400, becomes infinity instead of failing.
    if (r.ec == std::errc::result_out_of_range) v = INFINITY;
    else if (r.ec != std::errc()) return std::nullopt;
    return neg ? -v : v;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Widths are in thousandths of the font size. With first_char 32 and 95 widths, codes 32 to 126
// come from the array and every other code gets missing_width.
double code_width(const FieldFont& font, unsigned char c) {
    if (auto* w = std::get_if<FontMetrics::Widths>(&font.metrics.v)) {
        if (c >= w->first_char && c - w->first_char < w->widths.size()) return w->widths[c - w->first_char];
        return w->missing_width;
    }
    if (auto* s = std::get_if<FontMetrics::Standard>(&font.metrics.v)) {
        // Index 3 is the fixed-width Courier entry, so the width tables are consulted for indexes
        // 0 to 2 alone.
        if (s->index >= 3) return 600;
        return standard_width(s->index, c);
    }
    // A flat value for unmeasured fonts. text_content refuses such a font wherever the layout
    // would depend on it.
    return 500;
}

bool unmeasured(const FieldFont& font) { return std::holds_alternative<FontMetrics::Unmeasured>(font.metrics.v); }

const DictEntry* get(const PdfDict& d, std::string_view k) { return lex::dict_get(d, k); }

}  // namespace

// The table starts at the space, so 'A' (65) is read from column 33. Codes outside 32 to 126 share
// one width per font. The index is not checked; the caller must pass one that the tables have.
std::uint16_t standard_width(std::uint8_t index, unsigned char code) {
    if (code >= 32 && code <= 126) return STANDARD_WIDTHS[index][code - 32];
    return STANDARD_N_WIDTH[index];
}

// Works as a small operand stack: names and numbers wait in `pending` until an operator takes
// them. "0 0 1 rg /Helv 12 Tf" gives the colour "0 0 1 rg", the font "Helv" and the size 12. A
// later operator of the same sort replaces the earlier result, and an unknown operator rejects the
// whole string.
std::optional<DefaultAppearance> parse_da(std::string_view da) {
    if (!lib::is_valid_utf8(da)) return std::nullopt;
    std::vector<std::string_view> pending;
    std::optional<std::string> colour, font;
    double size = 0;
    std::size_t i = 0;
    while (i < da.size()) {
        auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (i < da.size() && sep(da[i])) ++i;
        if (i >= da.size()) break;
        std::size_t j = i;
        while (j < da.size() && !sep(da[j])) ++j;
        std::string_view tok = da.substr(i, j - i);
        i = j;
        if (tok[0] == '/' || parse_number(tok)) {
            // No operator handled here takes more than four operands, so a longer pile is given up
            // early.
            if (pending.size() >= 8) return std::nullopt;
            pending.push_back(tok);
            continue;
        }
        if (tok == "g" || tok == "rg" || tok == "k") {
            // Gray takes one number, RGB three and CMYK four; a different count rejects the
            // string.
            std::size_t want = tok == "g" ? 1 : tok == "rg" ? 3 : 4;
            if (pending.size() != want) return std::nullopt;
            std::string c;
            for (std::string_view p : pending) {
                // The colour is rebuilt from parsed numbers, not copied, so what later lands in
                // the content stream is plain numbers and the operator. A name among the operands
                // fails here.
                std::optional<double> v = parse_number(p);
                if (!v || !std::isfinite(*v)) return std::nullopt;
                c += num(*v);
                c += ' ';
            }
            colour = c + std::string(tok);
        } else if (tok == "Tf") {
            if (pending.size() != 2 || pending[0][0] != '/') return std::nullopt;
            std::optional<double> v = parse_number(pending[1]);
            // Size 0 is let through because it asks for automatic sizing, which text_content works
            // out. Otherwise the size must lie between 1 and 1000, so 0.5 and negative sizes are
            // refused.
            if (!v || !std::isfinite(*v) || !(*v == 0 || (*v >= 1 && *v <= 1000))) return std::nullopt;
            std::string name;
            std::string_view raw = pending[0].substr(1);
            for (std::size_t k = 0; k < raw.size(); ++k) {
                // Undoes the #XX escapes of PDF names: "A#20B" becomes "A B". A # without two hex
                // digits after it stays as it is.
                if (raw[k] == '#' && k + 2 < raw.size() + 0 && hexval(raw[k + 1]) >= 0 && hexval(raw[k + 2]) >= 0) {
                    name += static_cast<char>(hexval(raw[k + 1]) * 16 + hexval(raw[k + 2]));
                    k += 2;
                } else {
                    name += raw[k];
                }
            }
            font = std::move(name);
            size = *v;
        } else {
            return std::nullopt;
        }
        pending.clear();
    }
    // Operands left without an operator, or a string without Tf, give no result. A missing colour
    // falls back to black.
    if (!pending.empty() || !font) return std::nullopt;
    return DefaultAppearance{colour.value_or("0 g"), *font, size};
}

// Composite fonts are left out, since encode_text writes one byte per character. A null value
// gives false.
bool supported_subtype(const PdfObject* value) {
    return value && (value->is_name("Type1") || value->is_name("MMType1") || value->is_name("TrueType"));
}

std::string lowercase_name(std::string_view name) {
    std::string s = lib::to_utf8_lossy(name);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Looks for the family anywhere in the name, so prefixes and style endings, as in
// "abcdef+arial-boldmt", do not matter. The name must already be in lower case.
bool known_family(std::string_view n) {
    for (std::string_view f : {"helvetica", "arial", "times", "courier"})
        if (n.find(f) != std::string_view::npos) return true;
    return false;
}

// An empty optional means that the font has no usable widths of its own, and resolve_field_font
// then falls back on the standard tables. The array itself may be an indirect reference, but
// FirstChar and the entries must be direct numbers.
Result<std::optional<FontMetrics>> font_widths(PdfDocument& document, const PdfDict& font,
                                               std::optional<double> missing_width) {
    const DictEntry* fc = get(font, "FirstChar");
    const DictEntry* ws = get(font, "Widths");
    if (!fc || !ws) return std::optional<FontMetrics>();
    const std::int64_t* first = fc->value.as_int();
    if (!first) return std::optional<FontMetrics>();
    ResolvedValue rv = QP_TRY(file::resolve(document, ws->value));
    if (*first < 0 || *first > 4294967295LL) return std::optional<FontMetrics>();
    const PdfArray* arr = rv.value ? rv.value->as_array() : nullptr;
    // Single-byte codes cannot use more than 256 widths.
    if (!arr || arr->items.size() > 256) return std::optional<FontMetrics>();
    FontMetrics::Widths w;
    for (const SpannedObject& it : arr->items) {
        if (auto* i = it.object.as_int()) w.widths.push_back(static_cast<double>(*i));
        else if (auto* r = it.object.as_real()) w.widths.push_back(*r);
        else return std::optional<FontMetrics>();
    }
    // Without a MissingWidth, codes outside the array count as 0 wide, and encode_text then
    // refuses them.
    w.missing_width = missing_width.value_or(0);
    w.first_char = static_cast<std::uint64_t>(*first);
    return std::optional<FontMetrics>(FontMetrics{std::move(w)});
}

// Follows the resources to Font, then to the named entry, and gives up with an empty optional at
// the first missing step. The checks that follow keep fonts whose codes for plain text are known.
Result<std::optional<FieldFont>> resolve_field_font(PdfDocument& document, const PdfObject* dr,
                                                    std::string_view font_name) {
    using None = std::optional<FieldFont>;
    if (!dr) return None();
    ResolvedValue drv = QP_TRY(file::resolve(document, *dr));
    if (!drv.dict()) return None();
    const DictEntry* fe = get(*drv.dict(), "Font");
    if (!fe) return None();
    ResolvedValue fonts = QP_TRY(file::resolve(document, fe->value));
    if (!fonts.dict()) return None();
    const DictEntry* entry = get(*fonts.dict(), font_name);
    if (!entry) return None();
    std::optional<ResolvedValue> fdv = QP_TRY(file::resolve_dict(document, entry->value));
    if (!fdv) return None();
    const PdfDict& fd = *fdv->dict();
    const DictEntry* sub = get(fd, "Subtype");
    if (!sub || !supported_subtype(&sub->value)) return None();
    std::optional<ResolvedValue> desc;
    if (const DictEntry* d = get(fd, "FontDescriptor")) {
        desc = QP_TRY(file::resolve_dict(document, d->value));
        if (desc) {
            const PdfDict& dd = *desc->dict();
            // An embedded font program may hold just the glyphs the document already used, so new
            // text could come out with gaps.
            if (get(dd, "FontFile") || get(dd, "FontFile2") || get(dd, "FontFile3")) return None();
        }
    }
    std::string base;
    if (const DictEntry* b = get(fd, "BaseFont"))
        if (const PdfName* n = b->value.as_name()) base = lowercase_name(n->bytes);
    // These fonts map letter codes to signs and ornaments, so ordinary text would be drawn as
    // something else.
    if (base.find("symbol") != std::string::npos || base.find("dingbats") != std::string::npos) return None();
    bool symbolic = false;
    if (desc)
        if (const DictEntry* fl = get(*desc->dict(), "Flags"))
            if (const std::int64_t* f = fl->value.as_int()) symbolic = (*f & 0x24) == 0x04;
    bool winansi = false;
    // Says whether an encoding name is accepted and, as a side effect, sets `winansi`. The other
    // two encodings are accepted too, but encode_text then keeps to ASCII.
    auto judge = [&](const PdfName& n) -> bool {
        if (n.bytes == "WinAnsiEncoding") return winansi = true, true;
        if (n.bytes == "StandardEncoding" || n.bytes == "MacRomanEncoding") return true;
        return false;
    };
    if (const DictEntry* enc = get(fd, "Encoding")) {
        ResolvedValue ev = QP_TRY(file::resolve(document, enc->value));
        if (ev.value && ev.value->as_name()) {
            if (!judge(*ev.value->as_name())) return None();
        } else if (ev.dict()) {
            // Differences can give any code another glyph, so the code for a letter would no
            // longer be certain.
            if (get(*ev.dict(), "Differences")) return None();
            if (const DictEntry* be = get(*ev.dict(), "BaseEncoding")) {
                if (!be->value.as_name() || !judge(*be->value.as_name())) return None();
            }
        } else {
            return None();
        }
    } else {
        // With no Encoding entry the font's built-in one applies, which is relied on just for the
        // well-known text families.
        if (!known_family(base) || symbolic) return None();
    }
    std::optional<double> missing;
    if (desc)
        if (const DictEntry* mw = get(*desc->dict(), "MissingWidth")) {
            if (auto* i = mw->value.as_int()) missing = static_cast<double>(*i);
            else if (auto* r = mw->value.as_real()) missing = *r;
        }
    std::optional<FontMetrics> metrics = QP_TRY(font_widths(document, fd, missing));
    if (!metrics) {
        // The fallback goes by family: Helvetica and Arial use index 0, or 1 when bold, plain
        // Times 2 and Courier 3 in every style. Bold or italic Times and other families stay
        // unmeasured.
        auto has = [&](std::string_view s) { return base.find(s) != std::string::npos; };
        if (has("helvetica") || has("arial")) metrics = FontMetrics{FontMetrics::Standard{std::uint8_t(has("bold") ? 1 : 0)}};
        else if (has("times") && !has("bold") && !has("italic")) metrics = FontMetrics{FontMetrics::Standard{2}};
        else if (has("courier")) metrics = FontMetrics{FontMetrics::Standard{3}};
        else metrics = FontMetrics{FontMetrics::Unmeasured{}};
    }
    FieldFont out;
    out.name = std::string(font_name);
    // Writes the entry as it stands in the font dictionary, before resolving, so that form_xobject
    // can place the same value in the new resources.
    lex::write_object(entry->value, out.resource);
    out.metrics = std::move(*metrics);
    out.winansi = winansi;
    return std::optional<FieldFont>(std::move(out));
}

// Turns UTF-8 into the font's single-byte codes; one character without a code fails the whole
// string. ASCII is copied, and with WinAnsi so is 0xA0 to 0xFF, while the rest is searched among
// 0x80 to 0x9F: the euro sign is found at 0x80. Line breaks have no code, so callers must split
// the text first.
std::optional<std::string> encode_text(std::string_view s, const FieldFont& font) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        bool ok = true;
        char32_t cp = lib::next_code_point(s, i, &ok);
        if (!ok) return std::nullopt;
        std::optional<unsigned char> code;
        if (cp >= 0x20 && cp <= 0x7E) code = static_cast<unsigned char>(cp);
        else if (!font.winansi) return std::nullopt;
        else if (cp >= 0xA0 && cp <= 0xFF) code = static_cast<unsigned char>(cp);
        else
            for (unsigned b = 0x80; b <= 0x9F && !code; ++b)
                if (text::cp1252_char(static_cast<unsigned char>(b)) == cp && cp != 0)
                    code = static_cast<unsigned char>(b);
        if (!code) return std::nullopt;
        // A font's own /Widths of 0 (LibreOffice's forms give 0 to all of
        // 0x80-0x9F, where the euro sign and the curly quotes live) mean it
        // has no glyph there: drawn, the character would sit on the next one.
        if (std::holds_alternative<FontMetrics::Widths>(font.metrics.v) && !(code_width(font, *code) > 0))
            return std::nullopt;
        out += static_cast<char>(*code);
    }
    return out;
}

// Ten Courier characters at size 12 measure 12 * 6000 / 1000 = 72.
double text_width(const FieldFont& font, std::string_view bytes, double size) {
    double sum = 0;
    for (unsigned char c : bytes) sum += code_width(font, c);
    return size * sum / 1000;
}

void push_literal(std::string& content, std::string_view bytes) { content += text::escape_pdf_literal(bytes); }

// Starts the stream with the marked content and saved graphics state that the caller must close
// with "Q" and "EMC". The second value is the border width the caller insets by, and it is 0 when
// no border colour is set, whatever border_width says.
std::optional<std::pair<std::string, double>> appearance_frame(const AppearanceLayout& l) {
    double b = l.border ? l.border_width : 0;
    double w = l.width, h = l.height;
    // The width must leave room between the border and 2 units of padding on both sides: with a
    // border of 1 it has to exceed 6.
    if (!std::isfinite(w) || w < 1 || !std::isfinite(h) || h < 1 || !(w > 2 * (2 + b))) return std::nullopt;
    std::string c = "/Tx BMC\nq\n";
    if (l.background) c += fmt::format("{}\n0 0 {} {} re f\n", *l.background, num(w), num(h));
    if (l.border) {
        double bw = l.border_width;
        // A stroke lies half on each side of its path, so the rectangle is moved in by half the
        // border: width 100 and border 2 give a path from 1 to 99, with the ink reaching exactly
        // to the edge. It comes after the background, which would otherwise cover its inner half.
        c += fmt::format("{}\n{} w\n{} {} {} {} re S\n", *l.border, num(bw), num(bw / 2), num(bw / 2), num(w - bw),
                         num(h - bw));
    }
    return std::make_pair(std::move(c), b);
}

// Fills lines greedily, first splitting at line feeds and then at spaces. Each paragraph yields at
// least one line, so empty input gives one empty line.
std::vector<std::string> wrap_lines(const FieldFont& font, std::string_view bytes, double size, double width) {
    std::vector<std::string> out;
    double sp = text_width(font, " ", size);
    std::size_t p = 0;
    while (true) {
        std::size_t lf = bytes.find('\n', p);
        std::string_view para = bytes.substr(p, lf == std::string_view::npos ? std::string_view::npos : lf - p);
        std::string line;
        double lw = 0;
        std::size_t q = 0;
        while (true) {
            std::size_t s = para.find(' ', q);
            std::string_view word = para.substr(q, s == std::string_view::npos ? std::string_view::npos : s - q);
            double ww = text_width(font, word, size);
            bool placed = false;
            if (!line.empty()) {
                // With width 100, a line of 60, a space of 3 and a word of 37 still fit. Double
                // spaces inside a line survive, as the empty word between them adds its own space;
                // spaces at the start of a line are dropped.
                if (width >= sp + lw + ww) {
                    line += ' ';
                    line += word;
                    lw += ww + sp;
                    placed = true;
                } else {
                    out.push_back(std::move(line));
                    line.clear();
                }
            }
            if (!placed) {
                lw = 0;
                // A word that opens a line is laid down character by character, so one wider than
                // the box is broken. The test for an empty line lets the first character in at any
                // width, which keeps the loop moving forward. The tail stays open for the next
                // word.
                for (char c : word) {
                    double cw = code_width(font, static_cast<unsigned char>(c)) * size / 1000;
                    if (!line.empty() && lw + cw > width) {
                        out.push_back(std::move(line));
                        line.clear();
                        lw = 0;
                    }
                    line += c;
                    lw += cw;
                }
            }
            if (s == std::string_view::npos) break;
            q = s + 1;
        }
        out.push_back(std::move(line));
        if (lf == std::string_view::npos) break;
        p = lf + 1;
    }
    return out;
}

std::optional<std::string> text_content(const AppearanceLayout& l, std::string_view value, bool multiline) {
    auto frame = appearance_frame(l);
    if (!frame) return std::nullopt;
    auto& [c, b] = *frame;
    // An empty value needs just the frame, so it works without a font.
    if (value.empty()) return c + "Q\nEMC\n";
    if (!l.font || value.size() > MAX_TEXT) return std::nullopt;
    const FieldFont& font = *l.font;
    std::string norm;
    // Makes every line end a single line feed: "a\r\nb\rc" becomes "a\nb\nc".
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            norm += '\n';
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        } else {
            norm += value[i];
        }
    }
    std::string encoded;
    std::size_t p = 0;
    while (true) {
        std::size_t lf = norm.find('\n', p);
        // Encoded piece by piece because encode_text has no code for a line feed. From the second
        // piece on `p` is not 0, and the break is put back.
        auto piece = encode_text(std::string_view(norm).substr(p, lf == std::string::npos ? std::string::npos : lf - p), font);
        if (!piece) return std::nullopt;
        if (p) encoded += '\n';
        encoded += *piece;
        if (lf == std::string::npos) break;
        p = lf + 1;
    }
    double w = l.width, h = l.height, t = b + 2;
    bool automatic = !(l.da.size > 0);
    // Automatic size starts at 12 for multiline text. For one line it follows the height, held
    // between 4 and 12: height 16 with border 1 gives 12 / 1.15, about 10.4.
    double s = !automatic ? l.da.size : multiline ? 12 : std::min(12.0, std::max(4.0, (h - 2 * b - 2) / 1.15));
    // Without real widths, text can be placed just when nothing is measured: a given size, left
    // aligned, on one line.
    if (unmeasured(font) && (automatic || l.alignment != 0 || multiline)) return std::nullopt;
    std::vector<std::string> lines;
    if (multiline) {
        lines = wrap_lines(font, encoded, s, w - 2 * t);
        // Lowers the size by 1 until the lines fit or 4 is reached, wrapping again each time
        // because smaller text breaks elsewhere. With height 30 and no border, three lines at 12
        // need 41.4 against 30.2; if they stay three, size 8 fits with 27.6 against 28.8.
        if (automatic)
            while (s > 4 && double(lines.size()) * s * 1.15 > h - 2 * t + 0.35 * s) {
                s -= 1;
                lines = wrap_lines(font, encoded, s, w - 2 * t);
            }
    } else {
        if (encoded.find('\n') != std::string::npos) return std::nullopt;
        if (automatic) {
            double tw = text_width(font, encoded, s);
            // Width grows in step with size, so one scaling is enough: 60 wide at size 12 in a
            // space of 50 gives size 10. Below 4 it stops, and the clip cuts off what is left
            // over.
            if (tw > w - 2 * t) s = std::max((w - 2 * t) * s / tw, 4.0);
        }
        lines.push_back(encoded);
    }
    // The clip keeps text inside the border and must be set before BT, since paths are not allowed
    // within a text object.
    c += fmt::format("{} {} {} {} re W n\nBT\n{}\n{} {} Tf\n", num(b), num(b), num(w - 2 * b), num(h - 2 * b),
                     l.da.colour, text::write_pdf_name(font.name), num(s));
    double step = 1.15 * s;
    // The first baseline of multiline text lies 0.8 of the size below the top padding. A single
    // line is centred by 0.7 of the size: height 20 and size 10 give 6.5.
    double y = multiline ? h - b - 2 - 0.8 * s : (h - 0.7 * s) / 2;
    double px = 0, py = 0;
    for (const std::string& line : lines) {
        // Lines this far below the box would be clipped away entirely, so they are not written.
        if (y < b - step) break;
        double u = text_width(font, line, s);
        // Alignment 1 centres and 2 sets to the right; other values start at the left. The max
        // keeps text too wide for the box from starting left of the padding.
        double x = l.alignment == 1 ? std::max((w - u) / 2, t) : l.alignment == 2 ? std::max(w - b - 2 - u, t) : t;
        // Td moves relative to the start of the previous line, so the difference is written and
        // px, py remember where that was. At size 12 each further line moves down by 13.8.
        c += fmt::format("{} {} Td\n", num(x - px), num(y - py));
        px = x;
        py = y;
        push_literal(c, line);
        c += " Tj\n";
        y -= step;
    }
    c += "ET\nQ\nEMC\n";
    return c;
}

// `top` is the index of the first option shown, and `selected` holds indexes into the full list.
// An automatic size is simply 12, with no shrinking to fit.
std::optional<std::string> list_box_content(const AppearanceLayout& l, const std::vector<std::string>& options,
                                            const std::vector<std::size_t>& selected, std::size_t top) {
    auto frame = appearance_frame(l);
    if (!frame) return std::nullopt;
    auto& [c, b] = *frame;
    if (options.size() > MAX_OPTIONS || !l.font) return std::nullopt;
    const FieldFont& font = *l.font;
    double w = l.width, h = l.height;
    double s = l.da.size > 0 ? l.da.size : 12;
    double step = 1.15 * s;
    double rows_d = std::ceil(h / step);
    // One row more than the height needs: height 50 at size 12 gives ceil(50 / 13.8) = 4, so 5.
    // The min comes before the cast, so that a huge quotient stays within range.
    std::size_t n = static_cast<std::size_t>(std::min(rows_d, double(MAX_OPTIONS))) + 1;
    std::vector<std::pair<std::size_t, std::string>> rows;
    for (std::size_t i = top; i < options.size() && rows.size() < n; ++i) {
        // Just the rows to be drawn are encoded, so an option further down that the font cannot
        // write does not spoil the list.
        auto e = encode_text(options[i], font);
        if (!e) return std::nullopt;
        rows.emplace_back(i, std::move(*e));
    }
    c += fmt::format("{} {} {} {} re W n\n", num(b), num(b), num(w - 2 * b), num(h - 2 * b));
    // The bars are painted before the text so that it lies on top of them, and the break draws one
    // bar even if an index is selected twice.
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (std::size_t sel : selected)
            if (sel == rows[k].first) {
                c += fmt::format("0.6 0.756 0.854 rg {} {} {} {} re f\n", num(b), num(h - b - double(k + 1) * step),
                                 num(w - 2 * b), num(step));
                break;
            }
    c += fmt::format("BT\n{}\n{} {} Tf\n", l.da.colour, text::write_pdf_name(font.name), num(s));
    double px = 0, py = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Each baseline lies 0.85 of the size below the top of its row. With height 50, border 1
        // and size 12 the first is at 38.8, inside a bar that starts at 35.2.
        double x = b + 2, y = h - b - double(k) * step - 0.85 * s;
        c += fmt::format("{} {} Td\n", num(x - px), num(y - py));
        px = x;
        py = y;
        push_literal(c, rows[k].second);
        c += " Tj\n";
    }
    c += "ET\nQ\nEMC\n";
    return c;
}

// The font is filed under the same name that the content's Tf uses; if the two differ, viewers
// cannot find it. An empty matrix is left out, which PDF reads as the identity.
std::string form_xobject(std::uint32_t number, double width, double height, const FieldFont* font,
                         std::string_view content, std::string_view matrix) {
    std::string o = fmt::format("{} 0 obj\n<</Type/XObject/Subtype/Form/BBox[0 0 {} {}]", number, num(width),
                                num(height));
    if (!matrix.empty()) o += fmt::format("/Matrix[{}]", matrix);
    if (font) o += fmt::format("/Resources<</Font<<{} {}>>>>", text::write_pdf_name(font->name), font->resource);
    else o += "/Resources<<>>";
    // Length counts exactly the bytes of `content`. "endstream" follows directly, so the content
    // should end in a line feed, as both builders above make it do.
    o += fmt::format("/Length {}>>\nstream\n", content.size());
    o += content;
    o += "endstream\nendobj\n";
    return o;
}

}  // namespace pdf::ap
