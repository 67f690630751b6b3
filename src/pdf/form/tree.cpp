/*
 * Flattens the field tree of a PDF's interactive form into a list of terminal fields. load_form
 * goes from the trailer to the catalog to /AcroForm and hands each root entry to walk_field, which
 * recurses depth-first and appends finished fields to a shared Walk. Each field keeps its chain of
 * nodes, own node first and topmost ancestor last, so a lookup along the chain finds the nearest
 * holder of an inherited key. The index from names to fields is built after the walk, once
 * positions are final.
 */
#include <unordered_set>

#include "pdf/form/form.hpp"
#include "pdf/text/text.hpp"

namespace pdf::form {

using lib::fail;
using lib::Result;
using lib::Status;

// A value that is not a dictionary reads as an empty one, so callers can look up keys without a
// check of their own. The result refers into the object or to the static, so it must not outlive
// the object.
const PdfDict& dict_of(const LoadedObject& object) {
    static const PdfDict EMPTY;
    const PdfDict* d = object.value.as_dict();
    return d ? *d : EMPTY;
}

// The chain runs from the node up to the root, so the first hit overrides ancestors. The index
// tells which node holds the entry: with objects 12, 7 and 3 in the chain and the key only on 7,
// it is 1.
std::optional<std::pair<const DictEntry*, std::size_t>> inherited_entry(const std::vector<NodeRef>& chain,
                                                                        std::string_view key) {
    for (std::size_t k = 0; k < chain.size(); ++k)
        if (const DictEntry* e = lex::dict_get(dict_of(*chain[k].object), key))
            return std::make_pair(e, k);
    return std::nullopt;
}

const PdfObject* inherited(const std::vector<NodeRef>& chain, std::string_view key) {
    auto e = inherited_entry(chain, key);
    return e ? &e->first->value : nullptr;
}

// The widgets are asked only when neither the field nor an ancestor has /FT.
const PdfObject* field_type(const std::vector<NodeRef>& chain, const std::vector<NodeRef>& widgets) {
    if (const PdfObject* ft = inherited(chain, "FT")) return ft;
    for (const NodeRef& w : widgets)
        if (const DictEntry* e = lex::dict_get(dict_of(*w.object), "FT")) return &e->value;
    return nullptr;
}

// One titled kid is enough to make the parent an inner node in walk_field; an empty list gives
// false.
bool kids_have_titles(const std::vector<NodeRef>& kids) {
    for (const NodeRef& k : kids)
        if (lex::dict_get(dict_of(*k.object), "T")) return true;
    return false;
}

namespace {

// Owners are stored as indices into fields, not as pointers, because fields may reallocate while
// it grows.
struct Walk {
    std::vector<FormField> fields;
    PdfDocument* document = nullptr;
    std::unordered_set<std::uint32_t> visited;
    std::unordered_map<std::uint32_t, std::size_t> widget_owners;
    std::uint64_t nodes = 0;
};

FieldKind kind_of(const PdfObject* ft, std::uint32_t flags) {
    const PdfName* n = ft ? ft->as_name() : nullptr;
    if (!n) return FieldKind::Other;
    if (n->bytes == "Tx") return FieldKind::Text;
    if (n->bytes == "Ch") return FieldKind::Choice;
    if (n->bytes == "Sig") return FieldKind::Signature;
    if (n->bytes == "Btn") {
        // This bit is tested first, so flags of 0x18000 give Button, not Radio.
        if (flags & 0x10000) return FieldKind::Button;
        if (flags & 0x8000) return FieldKind::Radio;
        return FieldKind::Check;
    }
    return FieldKind::Other;
}

// Either descends into the titled kids or appends exactly one field for this node. Repeated nodes
// and nodes that are not plain dictionaries add nothing and still count as success.
Status walk_field(Walk& w, const PdfObject& entry, const std::vector<NodeRef>& parent_chain,
                  const std::string& parent_name, std::size_t depth) {
    if (depth > MAX_DEPTH) return fail("form fields are nested more than {} deep", MAX_DEPTH);
    // Counted before the repeat check, so repeated references use up the budget too.
    if (++w.nodes > MAX_NODES) return fail("form has more than {} field nodes", MAX_NODES);
    const PdfRef* ref = entry.as_ref();
    if (!ref) return fail("damaged PDF: a form field is a direct object, not a reference");
    // Keeps the first path that reaches a node and ends cycles: a kid that points back to its
    // ancestor returns here.
    if (!w.visited.insert(ref->num).second) return {};
    auto followed = file::follow_ref(*w.document, entry);
    if (!followed) return lib::Failure{std::move(followed).error()};
    std::shared_ptr<const LoadedObject> node = (*followed)->second;
    if (!node->value.as_dict() || node->is_stream) return {};
    const PdfDict& dict = *node->value.as_dict();

    std::string name = parent_name;
    // Parent "a" and title "b" give "a.b". A node without a string title keeps its parent's name
    // unchanged.
    if (const DictEntry* t = lex::dict_get(dict, "T"); t && t->value.as_string()) {
        if (!parent_name.empty()) name += '.';
        name += text::decode_pdf_text(t->value.as_string()->bytes);
    }
    std::vector<NodeRef> chain;
    chain.reserve(parent_chain.size() + 1);
    chain.push_back({node, ref->num});
    chain.insert(chain.end(), parent_chain.begin(), parent_chain.end());

    std::vector<NodeRef> kids;
    std::vector<const PdfObject*> kid_entries;
    // Declared outside the branch because kid_entries points into the array reached through it,
    // and the recursion below still reads those pointers.
    ResolvedValue kids_value;
    if (const DictEntry* k = lex::dict_get(dict, "Kids")) {
        kids_value = QP_TRY(file::resolve(*w.document, k->value));
        if (const PdfArray* arr = kids_value.value->as_array()) {
            std::unordered_set<std::uint32_t> seen;
            for (const SpannedObject& item : arr->items) {
                auto kid = QP_TRY(file::follow_ref(*w.document, item.object));
                if (!kid) return fail("damaged PDF: a /Kids entry is not a reference");
                if (!kid->second->value.as_dict() || kid->second->is_stream) continue;
                // Drops repeats within this one array. The ownership loop below relies on it,
                // since a field must not meet its own widget twice.
                if (!seen.insert(kid->first).second) continue;
                kids.push_back({std::move(kid->second), kid->first});
                kid_entries.push_back(&item.object);
            }
        }
    }
    // When titled and untitled kids are mixed, the untitled ones are passed over. Both kid vectors
    // are filled together, so index k means the same kid in each.
    if (kids_have_titles(kids)) {
        for (std::size_t k = 0; k < kids.size(); ++k) {
            if (!lex::dict_get(dict_of(*kids[k].object), "T")) continue;
            QP_CHECK(walk_field(w, *kid_entries[k], chain, name, depth + 1));
        }
        return {};
    }

    FormField field;
    field.full_name = std::move(name);
    // A node without kids serves as its own widget. This must come before chain is moved from on
    // the next line.
    field.widgets = kids.empty() ? std::vector<NodeRef>{chain.front()} : std::move(kids);
    field.chain = std::move(chain);
    if (const PdfObject* ff = inherited(field.chain, "Ff"); ff && ff->as_int())
        field.flags = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*ff->as_int()) & 0xFFFFFFFFu);
    field.kind = kind_of(field_type(field.chain, field.widgets), field.flags);

    // The position this field gets once it is pushed at the end.
    std::size_t index = w.fields.size();
    for (const NodeRef& widget : field.widgets) {
        // The first field to claim a widget stays its owner. A number already present belongs to
        // an earlier field, so its index is valid in w.fields even though this field is not there
        // yet.
        auto [it, added] = w.widget_owners.try_emplace(widget.number, index);
        if (added) continue;
        FormField& other = w.fields[it->second];
        std::string msg = fmt::format("widget object {} is shared by fields '{}' and '{}'; quirepad won't edit either",
                                      widget.number, other.full_name, field.full_name);
        other.conflict = msg;
        field.conflict = std::move(msg);
    }
    w.fields.push_back(std::move(field));
    return {};
}

}  // namespace

// A document without /AcroForm is a success with no fields. The form keeps a plain pointer to the
// document, which must therefore outlive it.
Result<PdfForm> load_form(PdfDocument& document) {
    const DictEntry* root = lex::dict_get(document.trailer, "Root");
    if (!root || !root->value.as_ref()) return fail("damaged PDF: no /Root");
    PdfForm form;
    form.document = &document;
    form.catalog_number = root->value.as_ref()->num;
    form.catalog = QP_TRY(file::get_object(document, form.catalog_number));
    if (!form.catalog->value.as_dict()) return fail("damaged PDF: the catalog is not a dictionary");
    const DictEntry* af = lex::dict_get(*form.catalog->value.as_dict(), "AcroForm");
    if (!af) return form;
    ResolvedValue acro = QP_TRY(file::resolve(document, af->value));
    if (!acro.dict()) return fail("damaged PDF: /AcroForm is not a dictionary");
    form.acroform = *acro.dict();
    // An /AcroForm written directly in the catalog has no number of its own, so the catalog is the
    // object that contains it.
    form.acroform_object = acro.number.value_or(form.catalog_number);

    Walk w;
    w.document = &document;
    if (const DictEntry* fe = lex::dict_get(*form.acroform, "Fields")) {
        ResolvedValue fields = QP_TRY(file::resolve(document, fe->value));
        if (const PdfArray* arr = fields.value->as_array()) {
            for (const SpannedObject& item : arr->items) QP_CHECK(walk_field(w, item.object, {}, "", 0));
        }
    }
    form.fields = std::move(w.fields);
    // Several fields may share a full name: "a" at positions 0 and 3 yields the list 0, 3.
    for (std::size_t i = 0; i < form.fields.size(); ++i) form.names[form.fields[i].full_name].push_back(i);
    return form;
}

}  // namespace pdf::form
