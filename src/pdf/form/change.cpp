#include "pdf/form/change.hpp"

#include <cmath>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "pdf/ap/ap.hpp"
#include "pdf/text/text.hpp"

namespace pdf::form {

using lib::fail;
using lib::Result;
using lib::Status;

namespace {

std::string label_of(const FormField& f, std::string_view fref) {
    return fmt::format("{} '{}'", fref, lib::escape_controls(f.full_name));
}

std::string fref_of(std::size_t index) { return fmt::format("f{}", index + 1); }

std::string ascii_lower(std::string_view s) {
    std::string o(s);
    for (char& c : o)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return o;
}

bool equal_ci(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) out += sep;
        out += items[k];
    }
    return out;
}

std::string quoted(std::string_view s, std::size_t n) { return lib::escape_controls(lib::quote_cut(s, n)); }

// The usage-rights key of /Perms ("UR3", or the older "UR") when that is
// all it holds: a reader-extended form, which is not certified. Empty for
// any other /Perms, one that certifies (/DocMDP) or that can't be read.
std::string_view usage_rights_key(const PdfForm& form, const PdfObject& perms) {
    auto r = file::resolve(*form.document, perms);
    if (!r || !r->dict() || lex::dict_get(*r->dict(), "DocMDP")) return {};
    for (std::string_view key : {"UR3", "UR"})
        if (lex::dict_get(*r->dict(), key)) return key;
    return {};
}

}  // namespace

Status check_document(const PdfForm& form) {
    if (const DictEntry* perms = form.catalog ? lex::dict_get(dict_of(*form.catalog), "Perms") : nullptr) {
        if (std::string_view ur = usage_rights_key(form, perms->value); !ur.empty())
            return fail("PDF is a reader-extended form (usage rights in /Perms /{}); editing would invalidate "
                        "the signature on those rights. To fill it anyway, remove them first, e.g. with qpdf "
                        "--remove-restrictions",
                        ur);
        return fail("PDF has a /Perms entry (certified or signed document); editing could invalidate its signature");
    }
    if (form.acroform) {
        if (lex::dict_get(*form.acroform, "XFA"))
            return fail("PDF is an XFA form; quirepad fills only AcroForm fields, and an XFA form ignores them");
        if (const DictEntry* sf = lex::dict_get(*form.acroform, "SigFlags"))
            if (const std::int64_t* v = sf->value.as_int(); v && (*v & 1))
                return fail("PDF is signed (SigFlags); editing could invalidate the signature");
    }
    for (const FormField& f : form.fields)
        if (f.kind == FieldKind::Signature && inherited(f.chain, "V"))
            return fail("PDF has a signed signature field; editing could invalidate the signature");
    return {};
}

Status check_field(const PdfForm& form, const FormField& f, std::string_view fref) {
    std::string label = label_of(f, fref);
    if (f.conflict) return fail("{}: {}", label, *f.conflict);
    if (f.flags & FLAG_READ_ONLY) return fail("{} is read-only", label);
    switch (f.kind) {
        case FieldKind::Text:
            if (f.flags & FLAG_PASSWORD) return fail("{} is a password field; quirepad doesn't fill those", label);
            if (f.flags & FLAG_FILE_SELECT) return fail("{} is a file-select field; quirepad doesn't fill those", label);
            if (f.flags & FLAG_COMB) return fail("{} is a comb field; quirepad doesn't fill those", label);
            if ((f.flags & FLAG_RICH_TEXT) || lex::dict_get(dict_of(*f.chain.front().object), "RV"))
                return fail("{} is a rich text field; quirepad doesn't fill those", label);
            break;
        case FieldKind::Button: return fail("{} is a push button; it has no value to set", label);
        case FieldKind::Signature: return fail("{} is a signature field; quirepad can't sign", label);
        case FieldKind::Other:
            return fail("{} has no field type (/FT), so quirepad doesn't know how to fill it", label);
        default: break;
    }
    if (const PdfObject* v = inherited(f.chain, "V")) {
        ResolvedValue r = QP_TRY(file::resolve(*form.document, *v));
        if (r.is_stream) return fail("{} stores its value as a stream; quirepad doesn't edit those", label);
    }
    return {};
}

bool option_matches_ci(const FieldOption& o, std::string_view text) {
    return equal_ci(o.display, text) || equal_ci(o.exported, text);
}

namespace {

// An option that shares its export value with an earlier one of another
// display reads back as that earlier one, so it can't be chosen.
Status check_shared_export(const FormField& f, std::string_view label, const std::vector<FieldOption>& opts,
                           std::size_t chosen) {
    for (std::size_t j = 0; j < chosen; ++j)
        if (opts[j].exported == opts[chosen].exported && opts[j].display != opts[chosen].display)
            return fail("{}: options {} ({}) and {} ({}) share the export value {}, so {} would read back as {}; "
                        "choose option {} or fix the form's options",
                        label, j + 1, quoted(opts[j].display, 30), chosen + 1, quoted(opts[chosen].display, 30),
                        quoted(opts[chosen].exported, 30), quoted(opts[chosen].display, 30),
                        quoted(opts[j].display, 30), j + 1);
    (void)f;
    return {};
}

// The state a value names: by its text as typed, else by the text with
// ASCII case ignored; `by_name` looks at the states' names instead.
const ButtonState* pick_state(const std::vector<ButtonState>& states, std::string_view value,
                              std::string_view trimmed, bool by_name) {
    auto text_of = [&](const ButtonState& s) { return by_name ? text::name_text(s.name) : s.text; };
    for (const ButtonState& s : states)
        if (text_of(s) == value) return &s;
    for (const ButtonState& s : states)
        if (equal_ci(text_of(s), trimmed)) return &s;
    return nullptr;
}

std::vector<std::string> state_texts(const std::vector<ButtonState>& states) {
    std::vector<std::string> out;
    for (const ButtonState& s : states) out.push_back(lib::escape_controls(s.text));
    return out;
}

}  // namespace

Result<FieldChange> plan_set(const PdfForm& form, std::size_t index, std::string_view value) {
    const FormField& f = form.fields[index];
    std::string fref = fref_of(index);
    QP_CHECK(check_field(form, f, fref));
    std::string label = label_of(f, fref);
    switch (f.kind) {
        case FieldKind::Text: {
            std::string t = normalize_newlines(value);
            for (std::size_t i = 0; i < t.size();) {
                char32_t cp = lib::next_code_point(t, i);
                if (cp < 0x20 && cp != '\n')
                    return fail("{}: the value contains control character U+{:04X}", label, static_cast<unsigned>(cp));
            }
            if (t.find('\n') != std::string::npos && !(f.flags & FLAG_MULTILINE))
                return fail("{} is single-line; line breaks need a multiline field", label);
            if (auto e = inherited_entry(f.chain, "MaxLen"))
                if (const std::int64_t* m = e->first->value.as_int(); m && *m >= 0) {
                    std::size_t len = lib::char_count(t);
                    if (len > static_cast<std::uint64_t>(*m))
                        return fail("{} holds at most {} characters; the value has {}", label, *m, len);
                }
            return FieldChange{FieldChange::Text{std::move(t)}};
        }
        case FieldKind::Check: {
            std::string_view trimmed = lib::trim_white_space(value);
            // The export texts a check box's /Opt defines come first: a
            // form's "No" names one of its boxes, not off.
            bool has_opt = inherited(f.chain, "Opt");
            std::vector<ButtonState> states;
            if (has_opt) {
                states = QP_TRY(button_states(form, f));
                if (const ButtonState* s = pick_state(states, value, trimmed, false))
                    return FieldChange{FieldChange::Check{true, s->name}};
            }
            std::string w = ascii_lower(trimmed);
            if (w == "on" || w == "true" || w == "yes" || w == "1") {
                QP_TRY(single_on_state(form, f, fref));
                return FieldChange{FieldChange::Check{true, std::nullopt}};
            }
            if (w == "off" || w == "false" || w == "no" || w == "0")
                return FieldChange{FieldChange::Check{false, std::nullopt}};
            if (has_opt) {
                // Its state names still work, after the on and off words.
                if (const ButtonState* s = pick_state(states, value, trimmed, true))
                    return FieldChange{FieldChange::Check{true, s->name}};
                return fail("{} is a check box: set it to on, off or one of [{}], not {}", label,
                            join(state_texts(states), "|"), quoted(value, 30));
            }
            return fail("{} is a check box: set it to on or off, not {}", label, quoted(value, 30));
        }
        case FieldKind::Radio: {
            std::vector<ButtonState> states = QP_TRY(button_states(form, f));
            std::string_view trimmed = lib::trim_white_space(value);
            const ButtonState* s = pick_state(states, value, trimmed, false);
            if (!s) s = pick_state(states, value, trimmed, true);
            if (s) return FieldChange{FieldChange::Radio{s->name, s->text}};
            if (equal_ci(trimmed, "off")) return FieldChange{FieldChange::Radio{std::nullopt, {}}};
            return fail("{} is a radio group: {} is not one of [{}] (or off)", label, quoted(value, 30),
                        join(state_texts(states), "|"));
        }
        case FieldKind::Choice: {
            OptionList opts = QP_TRY(choice_options(form, f.chain));
            const std::vector<FieldOption>& o = *opts;
            std::optional<std::size_t> chosen;
            for (std::size_t i = 0; i < o.size() && !chosen; ++i)
                if (o[i].display == value) chosen = i;
            for (std::size_t i = 0; i < o.size() && !chosen; ++i)
                if (o[i].exported == value) chosen = i;
            bool editable = (f.flags & FLAG_COMBO) && (f.flags & FLAG_EDIT);
            if (!chosen && editable) {
                if (has_control_char(value)) return fail("{}: the value contains a control character", label);
                return FieldChange{FieldChange::ChoiceText{std::string(value), std::string(value)}};
            }
            if (!chosen) {
                std::string_view trimmed = lib::trim_white_space(value);
                std::vector<std::size_t> hits;
                for (std::size_t i = 0; i < o.size(); ++i)
                    if (option_matches_ci(o[i], trimmed)) hits.push_back(i);
                if (hits.empty())
                    return fail("{}: {} is not one of the options [{}]", label, quoted(value, 30),
                                join(option_labels(o, 12), "|"));
                if (hits.size() > 1)
                    return fail("{}: {} fits more than one option [{}], which differ only by case; use the exact spelling",
                                label, quoted(value, 30), join(option_labels_at(hits, 12, o), "|"));
                chosen = hits.front();
            }
            QP_CHECK(check_shared_export(f, label, o, *chosen));
            return FieldChange{
                FieldChange::ChoiceOption{*chosen, o[*chosen].exported, o[*chosen].display, o[*chosen].exported_bytes}};
        }
        default: return fail("internal error: {} can't be filled", label);
    }
}

Result<FieldChange> plan_clear(const PdfForm& form, std::size_t index) {
    const FormField& f = form.fields[index];
    std::string fref = fref_of(index);
    QP_CHECK(check_field(form, f, fref));
    switch (f.kind) {
        case FieldKind::Text: return FieldChange{FieldChange::Text{}};
        case FieldKind::Check: return FieldChange{FieldChange::Check{false, std::nullopt}};
        case FieldKind::Radio: return FieldChange{FieldChange::Radio{std::nullopt, {}}};
        case FieldKind::Choice: {
            OptionList opts = QP_TRY(choice_options(form, f.chain));
            for (std::size_t i = 0; i < opts->size(); ++i)
                if ((*opts)[i].exported.empty()) {
                    QP_CHECK(check_shared_export(f, label_of(f, fref), *opts, i));
                    return FieldChange{FieldChange::ChoiceOption{i, "", (*opts)[i].display, (*opts)[i].exported_bytes}};
                }
            return FieldChange{FieldChange::ChoiceText{}};
        }
        default: return fail("internal error: {} can't be cleared", label_of(f, fref));
    }
}

std::string change_text(const FieldChange& c) {
    if (auto* x = std::get_if<FieldChange::ChoiceText>(&c.v)) return x->shown;
    if (auto* x = std::get_if<FieldChange::ChoiceOption>(&c.v)) return x->display;
    if (auto* x = std::get_if<FieldChange::Text>(&c.v)) return x->value;
    if (auto* x = std::get_if<FieldChange::Check>(&c.v)) return x->on ? "on" : "off";
    const auto& r = std::get<FieldChange::Radio>(c.v);
    return r.state ? r.shown : std::string();
}

namespace {

Status set_states(const PdfForm& form, const FormField& f, const std::string& state, EditPlan& plan) {
    const NodeRef& own = f.chain.front();
    update::set_key(plan, own.number, dict_of(*own.object), "V", text::write_pdf_name(state));
    for (const NodeRef& w : f.widgets) {
        std::vector<std::string> states = QP_TRY(widget_states(form, dict_of(*w.object)));
        bool has = false;
        for (const std::string& s : states) has = has || s == state;
        update::set_key(plan, w.number, dict_of(*w.object), "AS", text::write_pdf_name(has ? state : "Off"));
    }
    return {};
}

}  // namespace

Result<bool> apply_change(const PdfForm& form, std::size_t index, const FieldChange& change, EditPlan& plan) {
    const FormField& f = form.fields[index];
    const NodeRef& own = f.chain.front();
    const PdfDict& od = dict_of(*own.object);
    bool multiline = f.flags & FLAG_MULTILINE;
    if (auto* t = std::get_if<FieldChange::Text>(&change.v)) {
        std::string stored = t->value;
        if (multiline)
            for (char& c : stored)
                if (c == '\n') c = '\r';
        update::set_key(plan, own.number, od, "V", text::write_pdf_text(stored));
        return build_appearance(form, f, AppearanceRequest{AppearanceRequest::TextValue{t->value, multiline}}, plan);
    }
    if (auto* c = std::get_if<FieldChange::Check>(&change.v)) {
        std::string state = "Off";
        if (c->on) state = c->state ? *c->state : QP_TRY(single_on_state(form, f, fref_of(index)));
        QP_CHECK(set_states(form, f, state, plan));
        return false;
    }
    if (auto* r = std::get_if<FieldChange::Radio>(&change.v)) {
        QP_CHECK(set_states(form, f, r->state.value_or("Off"), plan));
        return false;
    }
    auto* opt = std::get_if<FieldChange::ChoiceOption>(&change.v);
    auto* free = std::get_if<FieldChange::ChoiceText>(&change.v);
    // An option's /V takes the option's own bytes: viewers that match /V to
    // the options byte for byte would find no UTF-16 option in a
    // PDFDocEncoding value and show nothing chosen.
    std::string v = opt && opt->exported_bytes ? text::write_pdf_bytes(*opt->exported_bytes)
                                               : text::write_pdf_text(opt ? opt->exported : free->value);
    update::set_key(plan, own.number, od, "V", v);
    std::string name = lib::escape_controls(f.full_name);
    std::optional<std::string> selection;
    if (opt) selection = fmt::format("[{}]", opt->index);
    else if (free->value.empty()) selection = "[]";
    // The field's /I, and that of each widget of its own, which a viewer
    // may read instead.
    auto set_selection = [&](const NodeRef& node) -> Status {
        const DictEntry* i = lex::dict_get(dict_of(*node.object), "I");
        if (!i) return {};
        if (!selection)
            return fail("f{} '{}' has a selection index (/I); a free-text value can't keep it in step", index + 1,
                        name);
        update::add_edit(plan, node.number, ByteEdit{*selection, i->value_start, i->value_end});
        return {};
    };
    if (!lex::dict_get(od, "I") && inherited(f.chain, "I"))
        return fail("f{} '{}' inherits its selection index (/I); quirepad can't update it", index + 1, name);
    QP_CHECK(set_selection(own));
    for (const NodeRef& w : f.widgets)
        if (w.number != own.number) QP_CHECK(set_selection(w));
    if (f.flags & FLAG_COMBO)
        return build_appearance(
            form, f, AppearanceRequest{AppearanceRequest::TextValue{opt ? opt->display : free->shown, false}}, plan);
    OptionList opts = QP_TRY(choice_options(form, f.chain));
    AppearanceRequest::ListBox lb;
    for (const FieldOption& o : *opts) lb.options.push_back(o.display);
    if (opt) lb.selected.push_back(opt->index);
    return build_appearance(form, f, AppearanceRequest{std::move(lb)}, plan);
}

void set_need_appearances(const PdfForm& form, EditPlan& plan) {
    if (!form.acroform) return;
    if (const DictEntry* e = lex::dict_get(*form.acroform, "NeedAppearances"))
        if (const bool* b = e->value.as_bool(); b && *b) return;
    update::set_key(plan, form.acroform_object, *form.acroform, "NeedAppearances", "true");
}

std::vector<double> array_numbers(const std::vector<SpannedObject>& items) {
    std::vector<double> out;
    for (const SpannedObject& it : items) {
        if (auto* i = it.object.as_int()) out.push_back(static_cast<double>(*i));
        else if (auto* r = it.object.as_real()) out.push_back(*r);
    }
    return out;
}

std::optional<std::string> mk_colour(const PdfDict* mk, std::string_view key, bool stroke) {
    if (!mk) return std::nullopt;
    const DictEntry* e = lex::dict_get(*mk, key);
    if (!e || !e->value.as_array()) return std::nullopt;
    std::vector<double> n = array_numbers(e->value.as_array()->items);
    std::string_view op;
    if (n.size() == 1) op = stroke ? "G" : "g";
    else if (n.size() == 3) op = stroke ? "RG" : "rg";
    else if (n.size() == 4) op = stroke ? "K" : "k";
    else return std::nullopt;
    std::string out;
    for (double v : n) {
        out += text::format_pdf_number(v);
        out += ' ';
    }
    out.append(op.data(), op.size());
    return out;
}

namespace {

// The turn of a widget's stored normal appearance, from its /Matrix: a form
// may rotate a field that way alone, without /MK /R, and the text then runs
// along the widget's long side. Gives the /Matrix the new appearance takes
// ("" when unturned), or none for a matrix that is no quarter turn (skewed,
// mirrored, another angle). An appearance that can't be read counts as
// unturned: it is replaced either way.
std::optional<std::string_view> stored_turn(PdfDocument& doc, const PdfDict& wd) {
    const DictEntry* ape = lex::dict_get(wd, "AP");
    if (!ape) return "";
    auto apv = file::resolve(doc, ape->value);
    if (!apv || !apv->dict()) return "";
    const DictEntry* ne = lex::dict_get(*apv->dict(), "N");
    if (!ne) return "";
    auto nv = file::resolve(doc, ne->value);
    if (!nv || !nv->is_stream || !nv->dict()) return "";
    const DictEntry* me = lex::dict_get(*nv->dict(), "Matrix");
    if (!me) return "";
    auto mv = file::resolve(doc, me->value);
    if (!mv || !mv->value || !mv->value->as_array() || mv->value->as_array()->items.size() != 6) return "";
    std::vector<double> m = array_numbers(mv->value->as_array()->items);
    if (m.size() != 6) return "";
    double scale = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (!std::isfinite(m[k])) return std::nullopt;
        scale = std::max(scale, std::fabs(m[k]));
    }
    if (!(scale > 0)) return std::nullopt;
    // Producers that turn by cos and sin leave 6e-17 where 0 is meant.
    int sign[4];
    for (std::size_t k = 0; k < 4; ++k) {
        double v = m[k] / scale;
        sign[k] = std::fabs(v) < 1e-6 ? 0 : v > 0 ? 1 : -1;
    }
    auto is = [&](int a, int b, int c, int d) { return sign[0] == a && sign[1] == b && sign[2] == c && sign[3] == d; };
    if (is(1, 0, 0, 1)) return "";
    if (is(0, 1, -1, 0)) return "0 1 -1 0 0 0";
    if (is(-1, 0, 0, -1)) return "-1 0 0 -1 0 0";
    if (is(0, -1, 1, 0)) return "0 -1 1 0 0 0";
    return std::nullopt;
}

}  // namespace

Result<bool> build_appearance(const PdfForm& form, const FormField& field, const AppearanceRequest& request,
                              EditPlan& plan) {
    PdfDocument& doc = *form.document;
    bool dropped = false;
    // The cross-reference stream written after the new objects takes a number too.
    std::uint32_t limit = update::MAX_OBJECT - (doc.newest_is_stream ? 1 : 0);
    for (const NodeRef& w : field.widgets) {
        const PdfDict& wd = dict_of(*w.object);
        auto drop = [&] {
            update::remove_key(plan, w.number, wd, "AP");
            dropped = true;
        };
        const DictEntry* rect = lex::dict_get(wd, "Rect");
        std::vector<double> r;
        if (rect && rect->value.as_array()) r = array_numbers(rect->value.as_array()->items);
        if (r.size() != 4) {
            drop();
            continue;
        }
        AppearanceLayout layout;
        layout.width = std::fabs(r[2] - r[0]);
        layout.height = std::fabs(r[3] - r[1]);
        std::optional<ResolvedValue> mk;
        if (const DictEntry* m = lex::dict_get(wd, "MK")) {
            ResolvedValue rv = QP_TRY(file::resolve(doc, m->value));
            if (rv.dict()) mk = std::move(rv);
        }
        const PdfDict* mkd = mk ? mk->dict() : nullptr;
        if (mkd)
            if (const DictEntry* rot = lex::dict_get(*mkd, "R"))
                if (const std::int64_t* deg = rot->value.as_int(); deg && *deg % 360 != 0) {
                    drop();
                    continue;
                }
        std::optional<std::string_view> turn = stored_turn(doc, wd);
        if (!turn) {
            drop();
            continue;
        }
        // A quarter turn lays the text out along the height of /Rect.
        if (turn->starts_with("0 ")) std::swap(layout.width, layout.height);
        layout.background = mk_colour(mkd, "BG", false);
        layout.border = mk_colour(mkd, "BC", true);
        if (layout.border) {
            std::optional<double> bw;
            if (const DictEntry* bs = lex::dict_get(wd, "BS")) {
                auto rv = file::resolve(doc, bs->value);
                if (rv && rv->dict())
                    if (const DictEntry* we = lex::dict_get(*rv->dict(), "W")) {
                        if (auto* i = we->value.as_int()) bw = static_cast<double>(*i);
                        else if (auto* x = we->value.as_real()) bw = *x;
                    }
            }
            if (!bw)
                if (const DictEntry* be = lex::dict_get(wd, "Border"))
                    if (const PdfArray* a = be->value.as_array(); a && a->items.size() >= 3) {
                        if (auto* i = a->items[2].object.as_int()) bw = static_cast<double>(*i);
                        else if (auto* x = a->items[2].object.as_real()) bw = *x;
                    }
            layout.border_width = std::max(bw.value_or(1.0), 0.0);
        }
        auto find = [&](std::string_view key, bool widget_first, bool widget_after_chain,
                        bool acro) -> const PdfObject* {
            if (widget_first)
                if (const DictEntry* e = lex::dict_get(wd, key)) return &e->value;
            if (auto e = inherited_entry(field.chain, key)) return &e->first->value;
            if (widget_after_chain)
                if (const DictEntry* e = lex::dict_get(wd, key)) return &e->value;
            if (acro && form.acroform)
                if (const DictEntry* e = lex::dict_get(*form.acroform, key)) return &e->value;
            return nullptr;
        };
        const PdfObject* da_value = find("DA", true, false, true);
        if (!da_value) {
            drop();
            continue;
        }
        ResolvedValue dav = QP_TRY(file::resolve(doc, *da_value));
        std::optional<DefaultAppearance> da;
        if (dav.value && dav.value->as_string()) da = ap::parse_da(dav.value->as_string()->bytes);
        if (!da) {
            drop();
            continue;
        }
        layout.da = *da;
        const PdfObject* dr = find("DR", false, true, true);
        layout.font = QP_TRY(ap::resolve_field_font(doc, dr, layout.da.font_name));
        if (const PdfObject* q = find("Q", false, false, true)) {
            ResolvedValue qv = QP_TRY(file::resolve(doc, *q));
            if (qv.value && qv.value->as_int()) layout.alignment = *qv.value->as_int();
        }
        std::optional<std::string> content;
        bool attach = layout.font.has_value();
        if (auto* tv = std::get_if<AppearanceRequest::TextValue>(&request.v)) {
            content = ap::text_content(layout, tv->text, tv->multiline);
            if (tv->text.empty()) attach = false;
        } else {
            const auto& lb = std::get<AppearanceRequest::ListBox>(request.v);
            std::size_t top = 0;
            if (auto e = inherited_entry(field.chain, "TI"))
                if (const std::int64_t* ti = e->first->value.as_int(); ti && *ti > 0) top = static_cast<std::size_t>(*ti);
            content = ap::list_box_content(layout, lb.options, lb.selected, top);
        }
        if (!content) {
            drop();
            continue;
        }
        if (plan.next_number >= limit)
            return fail("PDF has no object numbers left (new ones must stay below {})", update::MAX_OBJECT);
        std::uint32_t n = plan.next_number++;
        plan.new_objects.emplace_back(
            n, ap::form_xobject(n, layout.width, layout.height, attach ? &*layout.font : nullptr, *content, *turn));
        std::string ref = fmt::format("{} 0 R", n);
        const DictEntry* ape = lex::dict_get(wd, "AP");
        const PdfDict* apd = ape ? ape->value.as_dict() : nullptr;
        const DictEntry* ne = apd ? lex::dict_get(*apd, "N") : nullptr;
        if (ne) {
            update::add_edit(plan, w.number, ByteEdit{ref, ne->value_start, ne->value_end});
            // Down and rollover appearances would still show the old value.
            update::remove_key(plan, w.number, *apd, "D");
            update::remove_key(plan, w.number, *apd, "R");
        } else {
            update::set_key(plan, w.number, wd, "AP", fmt::format("<</N {}>>", ref));
        }
    }
    return dropped;
}

}  // namespace pdf::form
