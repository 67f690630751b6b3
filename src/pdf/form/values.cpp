/*
 * Turns field values, choice options and button states into text. value_text reads /V through
 * field_value and then applies a rule for the field's kind, consulting choice_options or the state
 * functions where a raw value needs a match or a label. State names start in widget_states, are
 * merged across widgets by on_states and gain labels in button_states. Parsed option lists are
 * kept in form.option_cache, so fields that inherit one /Opt share a single list.
 */
#include <unordered_map>
#include <unordered_set>

#include "lib/text_fns.hpp"
#include "lib/utf8.hpp"
#include "pdf/form/form.hpp"
#include "pdf/text/text.hpp"

namespace pdf::form {

using lib::fail;
using lib::Result;

// A missing /V and a value of an unhandled type, such as a number, both return the default result
// rather than an error. Only a failed resolve is passed on.
Result<FieldValue> field_value(const PdfForm& form, const std::vector<NodeRef>& chain) {
    FieldValue out;
    const PdfObject* v = inherited(chain, "V");
    if (!v) return out;
    ResolvedValue r = QP_TRY(file::resolve(*form.document, *v));
    if (r.is_stream) {
        out.kind = FieldValue::Kind::Stream;
    } else if (const PdfArray* a = r.value->as_array()) {
        out.kind = FieldValue::Kind::List;
        out.list = list_texts(*form.document, a->items);
    } else if (const PdfString* s = r.value->as_string()) {
        out.kind = FieldValue::Kind::Text;
        out.text = text::decode_pdf_text(s->bytes);
    } else if (const PdfName* n = r.value->as_name()) {
        out.kind = FieldValue::Kind::Name;
        out.text = n->bytes;
    }
    return out;
}

// Elements that fail to resolve or are not strings are dropped, so a position in the result can
// differ from the one in the array. MAX_ARRAY limits the elements examined, not the texts kept.
std::vector<std::string> list_texts(PdfDocument& document, const std::vector<SpannedObject>& elements) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < elements.size() && k < MAX_ARRAY; ++k) {
        auto r = file::resolve(document, elements[k].object);
        if (!r) continue;
        if (const PdfString* s = r->value->as_string()) out.push_back(text::decode_pdf_text(s->bytes));
    }
    return out;
}

namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) out += sep;
        out += items[k];
    }
    return out;
}

}  // namespace

Result<std::string> value_text(const PdfForm& form, const FormField& field) {
    FieldValue v = QP_TRY(field_value(form, field.chain));
    using K = FieldValue::Kind;
    switch (field.kind) {
        case FieldKind::Check: {
            if (v.kind == K::Name) {
                // Settled before the widgets' states are read, so an unchecked box needs no
                // appearance lookup.
                if (v.text == "Off") return std::string("off");
                // Viewers draw the box checked only for a value that is one
                // of its widgets' on-states (a bare "/" is none). When the
                // states can't be read, the value alone decides.
                auto states = on_states(form, field);
                if (!states) return std::string("on");
                for (const std::string& s : *states)
                    if (s == v.text) return std::string("on");
                return std::string("off");
            }
            // A value that is present but not a name, such as a string, counts as off and does not
            // fall through to the widgets.
            if (v.kind != K::None) return std::string("off");
            // With no value at all, the widgets' current appearance decides, and one that is not
            // Off is enough.
            for (const NodeRef& w : field.widgets) {
                const DictEntry* as = lex::dict_get(dict_of(*w.object), "AS");
                if (as && as->value.as_name() && as->value.as_name()->bytes != "Off") return std::string("on");
            }
            return std::string("off");
        }
        case FieldKind::Radio: {
            // An unselected radio group gives empty text, where a check box gives "off".
            if (v.kind != K::Name || v.text == "Off") return std::string();
            // States that can't be read leave the name's own text.
            if (auto states = button_states(form, field))
                for (const ButtonState& s : *states)
                    if (s.name == v.text) return s.text;
            return text::name_text(v.text);
        }
        case FieldKind::Choice: {
            std::string t;
            if (v.kind == K::Text) t = v.text;
            else if (v.kind == K::Name) t = text::name_text(v.text);
            else if (v.kind == K::List) t = join(v.list, ", ");
            OptionList options = QP_TRY(choice_options(form, field.chain));
            // A list is compared as one joined string. With an option exporting "1" and displaying
            // "One", the list holding just "1" gives "One", while "1" and "2" stay "1, 2" unless
            // some option exports exactly that.
            for (const FieldOption& o : *options)
                if (o.exported == t) return o.display;
            return t;
        }
        default:
            switch (v.kind) {
                case K::None: return std::string();
                case K::Text: return normalize_newlines(v.text);
                case K::Name: return text::name_text(v.text);
                case K::List: return join(v.list, ", ");
                case K::Stream: return std::string("<stream>");
            }
    }
    return std::string();
}

// Finds the nearest /Opt on the chain and returns its parsed list, cached or new. No /Opt gives an
// empty list, and so does one that is not an array. A failure returns before the cache is filled,
// so the next call tries again.
Result<OptionList> choice_options(const PdfForm& form, const std::vector<NodeRef>& chain) {
    auto found = inherited_entry(chain, "Opt");
    if (!found) return OptionList(std::make_shared<const std::vector<FieldOption>>());
    const DictEntry* e = found->first;
    OptionKey key;
    if (const PdfRef* r = e->value.as_ref()) {
        key.object = r->num;
    } else {
        // A direct array has no object number, so it is identified by the object holding it and
        // its offset there. The flag keeps such a key apart from that of an indirect array with
        // the same number.
        key.direct = true;
        key.object = chain[found->second].number;
        key.offset = e->value_start;
    }
    if (auto it = form.option_cache.find(key); it != form.option_cache.end()) return it->second;

    auto list = std::make_shared<std::vector<FieldOption>>();
    ResolvedValue opt = QP_TRY(file::resolve(*form.document, e->value));
    if (const PdfArray* a = opt.value->as_array()) {
        for (std::size_t k = 0; k < a->items.size() && k < MAX_ARRAY; ++k) {
            ResolvedValue item = QP_TRY(file::resolve(*form.document, a->items[k].object));
            if (const PdfString* s = item.value->as_string()) {
                std::string t = text::decode_pdf_text(s->bytes);
                // A plain string is both the exported value and the display text; its undecoded
                // bytes are kept as well.
                list->push_back({t, t, s->bytes});
            } else if (const PdfArray* pair = item.value->as_array(); pair && pair->items.size() >= 2) {
                ResolvedValue e0 = QP_TRY(file::resolve(*form.document, pair->items[0].object));
                ResolvedValue e1 = QP_TRY(file::resolve(*form.document, pair->items[1].object));
                FieldOption o;
                if (const PdfString* s0 = e0.value->as_string()) {
                    o.exported = text::decode_pdf_text(s0->bytes);
                    o.exported_bytes = s0->bytes;
                }
                if (const PdfString* s1 = e1.value->as_string()) o.display = text::decode_pdf_text(s1->bytes);
                list->push_back(std::move(o));
            }
        }
    }
    // The caller and the cache hold the same list, so it is made const before it is shared.
    OptionList shared = std::move(list);
    form.option_cache.try_emplace(key, shared);
    return shared;
}

std::vector<std::string> option_labels(const std::vector<FieldOption>& options, std::size_t limit) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < options.size() && k < limit; ++k)
        out.push_back(lib::one_line(options[k].display, LABEL_WIDTH));
    return out;
}

std::vector<std::string> option_exports(const std::vector<FieldOption>& options, std::size_t limit) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < options.size() && k < limit; ++k)
        out.push_back(lib::one_line(options[k].exported, LABEL_WIDTH));
    return out;
}

// The limit counts the indices looked at, including those out of range, which are skipped. Indices
// 0, 9, 1 with limit 2 and three options give just the label of option 0.
std::vector<std::string> option_labels_at(const std::vector<std::size_t>& indices, std::size_t limit,
                                          const std::vector<FieldOption>& options) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < indices.size() && k < limit; ++k)
        if (indices[k] < options.size()) out.push_back(lib::one_line(options[indices[k]].display, LABEL_WIDTH));
    return out;
}

// Five options a to e with limit 3 give " [a|b|c|" followed by an ellipsis, "+2" and "]". The
// leading space lets the result be appended to other text, and no options give an empty string.
Result<std::string> options_summary(const PdfForm& form, const std::vector<NodeRef>& chain, std::size_t limit) {
    OptionList options = QP_TRY(choice_options(form, chain));
    if (options->empty()) return std::string();
    std::vector<std::string> items = option_labels(*options, limit);
    if (options->size() > limit) items.push_back(fmt::format("\u2026+{}", options->size() - limit));
    return " [" + join(items, "|") + "]";
}

// Keeps dictionary order, on which button_states depends when it takes a widget's first state.
std::vector<std::string> state_names(const std::vector<DictEntry>& entries) {
    std::vector<std::string> out;
    for (const DictEntry& e : entries)
        if (e.key != "Off") out.push_back(e.key);
    return out;
}

// Follows /AP and then /N. A missing or differently shaped step means no states; errors are left
// for failed resolves and for too many states.
Result<std::vector<std::string>> widget_states(const PdfForm& form, const PdfDict& widget) {
    const DictEntry* ap = lex::dict_get(widget, "AP");
    if (!ap) return std::vector<std::string>();
    ResolvedValue apv = QP_TRY(file::resolve(*form.document, ap->value));
    if (!apv.dict()) return std::vector<std::string>();
    const DictEntry* n = lex::dict_get(*apv.dict(), "N");
    if (!n) return std::vector<std::string>();
    ResolvedValue nv = QP_TRY(file::resolve(*form.document, n->value));
    // A stream here is one single appearance, not a set of named states.
    if (nv.is_stream || !nv.dict()) return std::vector<std::string>();
    // The extra one leaves room for Off. A dictionary without Off can pass with one state too
    // many, which on_states then catches with its exact limit.
    if (nv.dict()->entries.size() > MAX_STATES + 1)
        return fail("a widget has more than {} appearance states", MAX_STATES);
    return state_names(nv.dict()->entries);
}

bool has_control_char(std::string_view text) {
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // count as control characters.
    for (unsigned char c : text)
        if (c < 0x20) return true;
    return false;
}

// Merges the widgets' states in the order first met, each name once. Two widgets that both use
// "Yes" contribute a single state.
Result<std::vector<std::string>> on_states(const PdfForm& form, const FormField& field) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const NodeRef& w : field.widgets) {
        std::vector<std::string> states = QP_TRY(widget_states(form, dict_of(*w.object)));
        // insert stores its own copy, so moving s afterwards is fine.
        for (std::string& s : states)
            if (seen.insert(s).second) out.push_back(std::move(s));
        // Checked after each widget, so the list cannot keep growing through all of them.
        if (out.size() > MAX_STATES)
            return fail("field '{}' has more than {} appearance states", lib::escape_controls(field.full_name),
                        MAX_STATES);
    }
    return out;
}

// Pairs each state with a label. Option k names the first state of widget k: widgets with states
// "0" and "1" and options "Red" and "Blue" give 0 as Red and 1 as Blue. States without an option
// use the text of their own name.
Result<std::vector<ButtonState>> button_states(const PdfForm& form, const FormField& field) {
    std::vector<std::string> names = QP_TRY(on_states(form, field));
    std::vector<ButtonState> out;
    out.reserve(names.size());
    std::unordered_map<std::string, std::string> texts;
    if (inherited(field.chain, "Opt")) {
        OptionList opts = QP_TRY(choice_options(form, field.chain));
        for (std::size_t k = 0; k < opts->size() && k < field.widgets.size(); ++k) {
            std::vector<std::string> own = QP_TRY(widget_states(form, dict_of(*field.widgets[k].object)));
            // If widgets share a state, the first one's label stays.
            if (!own.empty()) texts.try_emplace(own.front(), (*opts)[k].display);
        }
    }
    for (std::string& n : names) {
        auto it = texts.find(n);
        std::string t = it != texts.end() ? it->second : text::name_text(n);
        // The label was worked out from n above, so n can be moved only now.
        out.push_back({std::move(n), std::move(t)});
    }
    return out;
}

// Succeeds only if the widgets agree on exactly one state: "Yes" on both is accepted, "Yes" and
// "1" are refused. fref only opens the error message.
Result<std::string> single_on_state(const PdfForm& form, const FormField& field, std::string_view fref) {
    std::vector<std::string> states = QP_TRY(on_states(form, field));
    std::string name = lib::escape_controls(field.full_name);
    if (states.empty())
        return fail("{} '{}' has no 'on' appearance state, so quirepad can't tell what on is", fref, name);
    if (states.size() > 1) return fail("{} '{}' has several 'on' states; refusing to guess which one is on", fref, name);
    return states.front();
}

}  // namespace pdf::form
