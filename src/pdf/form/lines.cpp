/*
 * Turns loaded form fields into the text a user reads, and turns references the user types back
 * into field indices. Shown refs count from one while indices into form.fields count from zero, so
 * the writing functions add one and the parsing ones subtract it. field_line gives the summary of
 * a field and describe_field an indented line of further detail; both expect an index already in
 * range, such as find_field returns. Text taken from the document is quoted, cut or has its
 * controls escaped in most places before it is joined into a line.
 */
#include <unordered_set>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "pdf/form/form.hpp"
#include "pdf/text/text.hpp"

namespace pdf::form {

using lib::fail;
using lib::Result;

namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) out += sep;
        out += items[k];
    }
    return out;
}

// Recognises the error by its wording: the root message must end in "appearance states" (17
// characters) and start with one of two phrases. Rewording those messages where they are raised
// would make states_suffix report "[states unreadable]" for a list that is merely too long.
bool is_limit_error(const lib::ErrorChain& e) {
    const std::string& m = e.root();
    bool about_states = m.size() >= 17 && m.compare(m.size() - 17, 17, "appearance states") == 0;
    return about_states && (m.rfind("a widget has more than ", 0) == 0 || m.rfind("field '", 0) == 0);
}

// A button's states in brackets, by the texts that set takes for them,
// never failing the line.
std::string states_suffix(const PdfForm& form, const FormField& field) {
    auto states = button_states(form, field);
    if (!states) {
        // A state list that cannot be read is not one that is too long.
        if (is_limit_error(states.error())) return fmt::format(" [more than {} states]", MAX_STATES);
        return " [states unreadable]";
    }
    if (states->empty()) return std::string();
    std::vector<std::string> items;
    // Each text is cut to LABEL_WIDTH on its own, so one long state cannot crowd out the others.
    for (const ButtonState& s : *states) items.push_back(lib::one_line(s.text, LABEL_WIDTH));
    return " [" + join(items, "|") + "]";
}

// Changes only A to Z and leaves every other byte alone, so UTF-8 sequences survive and the length
// stays the same. fields_named_ci relies on that equal length.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string shown_name(std::string_view name) {
    bool bare = !name.empty();
    // next_code_point moves i forward, which is why the loop header has no increment. The scan
    // goes by code point so that white space outside ASCII also forces quoting.
    for (std::size_t i = 0; bare && i < name.size();) {
        char32_t cp = lib::next_code_point(name, i);
        if (lib::is_white_space(cp) || cp == '"' || cp == '|') bare = false;
    }
    // A bare name is never cut, but a control in it is still shown as an
    // escape: names come from the file and reach a terminal.
    return bare ? lib::escape_controls(name) : lib::quote_cut(name, NAME_WIDTH);
}

// A value or option list that cannot be read fails the whole line through QP_TRY, whereas
// unreadable button states only change the bracketed suffix.
Result<std::string> field_line(const PdfForm& form, std::size_t index) {
    const FormField& f = form.fields[index];
    std::string ref = fmt::format("f{}", index + 1);
    std::string name = shown_name(f.full_name);
    std::string line;
    switch (f.kind) {
        case FieldKind::Text: {
            std::string v = QP_TRY(value_text(form, f));
            line = fmt::format("{} text {} {}", ref, name, lib::quote_cut(v, VALUE_WIDTH));
            break;
        }
        case FieldKind::Check: {
            std::string v = QP_TRY(value_text(form, f));
            line = fmt::format("{} check {} {}", ref, name, v);
            // A check box's own export texts (/Opt) are values set takes.
            if (inherited(f.chain, "Opt")) line += states_suffix(form, f);
            break;
        }
        case FieldKind::Radio: {
            std::string v = QP_TRY(value_text(form, f));
            line = fmt::format("{} radio {} {}{}", ref, name, lib::quote_cut(v, VALUE_WIDTH), states_suffix(form, f));
            break;
        }
        case FieldKind::Button: line = fmt::format("{} button {}", ref, name); break;
        case FieldKind::Choice: {
            std::string v = QP_TRY(value_text(form, f));
            std::string opts = QP_TRY(options_summary(form, f.chain, 12));
            line = fmt::format("{} choice {} {}{}", ref, name, lib::quote_cut(v, VALUE_WIDTH), opts);
            break;
        }
        case FieldKind::Signature:
            // The word depends only on whether /V is present in the field or an ancestor; the
            // signature itself is not verified here.
            line = fmt::format("{} sig {} {}", ref, name, inherited(f.chain, "V") ? "signed" : "unsigned");
            break;
        case FieldKind::Other: line = fmt::format("{} field {}", ref, name); break;
    }
    // The meaning of the higher flag bits depends on the field kind, so they are tested per kind;
    // the two lowest tested bits apply to every kind.
    std::uint32_t fl = f.flags;
    if (f.kind == FieldKind::Text) {
        if (fl & 0x1000) line += " multiline";
        if (fl & 0x2000) line += " password";
        if (fl & 0x1000000) line += " comb";
        if (fl & 0x2000000) line += " rich";
        if (fl & 0x100000) line += " file";
    } else if (f.kind == FieldKind::Choice) {
        // Without the combo bit the field is a list box. A combo box gets a word only when it is
        // editable, so a plain drop-down shows neither "list" nor "editable".
        if (!(fl & 0x20000)) line += " list";
        else if (fl & 0x40000) line += " editable";
        if (fl & 0x200000) line += " multiselect";
    }
    if (fl & 0x1) line += " readonly";
    if (fl & 0x2) line += " required";
    return line;
}

Result<std::string> describe_field(const PdfForm& form, std::size_t index) {
    const FormField& f = form.fields[index];
    std::vector<std::string> parts;
    parts.push_back(fmt::format("obj {}", f.number()));
    if (f.full_name.find('.') != std::string::npos)
        parts.push_back(fmt::format("full name {}", lib::escape_controls(f.full_name)));
    // One widget is the ordinary case and goes unmentioned; zero or several are reported.
    if (f.widgets.size() != 1) parts.push_back(lib::count_noun(f.widgets.size(), "widget"));
    if (const PdfObject* ml = inherited(f.chain, "MaxLen"); ml && ml->as_int())
        parts.push_back(fmt::format("maxlen {}", *ml->as_int()));
    if (f.kind == FieldKind::Check) {
        // An error here is dropped on purpose of the output: a check box without a single usable
        // on-state just lacks this part, and the rest of the description still appears.
        auto on = single_on_state(form, f, fmt::format("f{}", index + 1));
        if (on) parts.push_back(fmt::format("on-state {}", lib::escape_controls(text::name_text(*on))));
    }
    if (f.kind == FieldKind::Choice) {
        OptionList options = QP_TRY(choice_options(form, f.chain));
        if (!options->empty()) {
            // Exports are listed only if at least one differs from its display text, since
            // otherwise they would repeat the options.
            bool differ = false;
            for (const FieldOption& o : *options) differ = differ || o.exported != o.display;
            if (differ) parts.push_back(fmt::format("exports [{}]", join(option_exports(*options, 100), "|")));
            // 12 is the limit field_line passes to options_summary, so only longer lists are given
            // again here, with up to 100 entries.
            if (options->size() > 12) {
                std::string summary = QP_TRY(options_summary(form, f.chain, 100));
                parts.push_back("options" + summary);
            }
        }
    }
    return "  " + join(parts, " \u00B7 ");
}

// Gives no value when /Pages or /Count is missing, the reference does not resolve to a dictionary,
// or the count is negative; the caller gets no error to tell these apart.
std::optional<std::uint64_t> page_count(const PdfForm& form) {
    const DictEntry* pages = lex::dict_get(dict_of(*form.catalog), "Pages");
    if (!pages) return std::nullopt;
    auto r = file::resolve(*form.document, pages->value);
    if (!r || !r->dict()) return std::nullopt;
    const DictEntry* count = lex::dict_get(*r->dict(), "Count");
    if (!count || !count->value.as_int() || *count->value.as_int() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*count->value.as_int());
}

// Has three outcomes: an empty optional when there is no colon, meaning the text is not a range;
// an error for a malformed or out-of-bounds range; otherwise a half-open pair of indices. "f3:f9"
// gives (2, 9), which covers indices 2 to 8, and "f3:f3" gives (2, 3), a single field.
Result<std::optional<std::pair<std::size_t, std::size_t>>> parse_field_range(const PdfForm& form,
                                                                            std::string_view ref) {
    std::string r = ascii_lower(lib::trim_white_space(ref));
    std::size_t colon = r.find(':');
    if (colon == std::string::npos) return std::optional<std::pair<std::size_t, std::size_t>>();
    auto a = lib::parse_indexed(std::string_view(r).substr(0, colon), "f");
    auto b = lib::parse_indexed(std::string_view(r).substr(colon + 1), "f");
    if (!a || !b) return fail("bad range '{}': use f3:f9", lib::echo_cut(ref, lib::REF_ECHO_WIDTH));
    std::size_t n = form.fields.size();
    // Rejecting zero first keeps the later *a - 1 from wrapping around. With *a at least 1 and not
    // above *b, the returned range is never empty.
    if (*a == 0 || *a > *b || *b > n)
        return fail("bad range '{}' ({})", lib::echo_cut(ref, lib::REF_ECHO_WIDTH), lib::count_noun(n, "form field"));
    return std::optional<std::pair<std::size_t, std::size_t>>(
        std::in_place, static_cast<std::size_t>(*a - 1), static_cast<std::size_t>(*b));
}

std::vector<std::string> field_refs(const std::vector<std::size_t>& indices, std::size_t limit) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < indices.size() && k < limit; ++k) out.push_back(fmt::format("f{}", indices[k] + 1));
    return out;
}

std::vector<std::size_t> fields_named_ci(const PdfForm& form, std::string_view text) {
    std::vector<std::size_t> out;
    std::string want = ascii_lower(text);
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const std::string& n = form.fields[i].full_name;
        // Comparing sizes first avoids lowering a copy of names that cannot match.
        if (n.size() == want.size() && ascii_lower(n) == want) out.push_back(i);
    }
    return out;
}

// Expects at least one index, because anything other than exactly one is reported as an ambiguous
// name. The message names at most four refs but gives the full count.
Result<std::size_t> unique_field(const PdfForm& /*form*/, std::string_view ref,
                                 const std::vector<std::size_t>& indices) {
    if (indices.size() == 1) return indices.front();
    return fail("the name '{}' is used by {} fields ({}); use their f-refs", lib::echo_cut(ref, lib::REF_ECHO_WIDTH),
                indices.size(), join(field_refs(indices, 4), ", "));
}

// Tries the readings in a fixed order: f-ref, exact name, name ignoring ASCII case, then group
// prefix for a more helpful error. Exact names come before the looser match so that "Total" still
// finds its field when "total" exists too.
Result<std::size_t> find_field(const PdfForm& form, std::string_view ref) {
    std::string_view t = lib::trim_white_space(ref);
    std::size_t count = form.fields.size();
    // Text that parses as an f-ref is never looked up as a name: with five fields, "f9" fails here
    // even if a field bears that name.
    if (auto n = lib::parse_indexed(ascii_lower(t), "f")) {
        if (*n >= 1 && *n <= count) return static_cast<std::size_t>(*n - 1);
        return fail("no field {}: this PDF has {}", lib::echo_cut(t, lib::REF_ECHO_WIDTH), lib::count_noun(count, "form field"));
    }
    if (auto it = form.names.find(std::string(t)); it != form.names.end()) return unique_field(form, t, it->second);
    std::vector<std::size_t> ci = fields_named_ci(form, t);
    if (!ci.empty()) return unique_field(form, t, ci);
    // The added dot restricts the match to whole name parts: "addr" matches "addr.city" but not
    // "address". The first such field is offered as an example.
    std::string group = std::string(t) + ".";
    for (std::size_t i = 0; i < count; ++i) {
        if (form.fields[i].full_name.rfind(group, 0) == 0)
            return fail("'{}' is a group of fields, not one field; try {} (f{})", lib::echo_cut(t, lib::REF_ECHO_WIDTH),
                        lib::escape_controls(form.fields[i].full_name), i + 1);
    }
    return fail("no field '{}': use f1..f{} or a field name from see", lib::echo_cut(t, lib::REF_ECHO_WIDTH), count);
}

}  // namespace pdf::form
