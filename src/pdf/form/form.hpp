#pragma once
// The AcroForm field tree of an opened PDF: its terminal fields in walk
// order (field fN is entry N-1), their values, options and appearance
// states, the see lines that show them, and the lookup of a field by ref or
// name.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "lib/text_fns.hpp"
#include "pdf/file/file.hpp"

namespace pdf {

enum class FieldKind : std::uint8_t { Text, Check, Radio, Button, Choice, Signature, Other };

// A loaded object and its number.
struct NodeRef {
    std::shared_ptr<const LoadedObject> object;
    std::uint32_t number = 0;
};

struct FormField {
    std::string full_name;
    std::vector<NodeRef> chain;    // the field's own dictionary first, then its ancestors
    std::vector<NodeRef> widgets;  // its kids, or the field itself when it has none
    std::optional<std::string> conflict;  // a widget shared with another field
    std::uint32_t flags = 0;              // the inherited /Ff
    FieldKind kind = FieldKind::Other;

    std::uint32_t number() const { return chain.front().number; }
};

struct FieldOption {
    std::string exported;  // what /V holds when the option is chosen
    std::string display;   // what the user sees
    // The export string's bytes as the file holds them: a viewer matches /V
    // to the options byte for byte, so /V is written in their encoding.
    // None when the export is no string.
    std::optional<std::string> exported_bytes;
};

// An on-state of a button field and the text that stands for it: the text
// /Opt gives the first widget that offers the state (the k-th text is the
// k-th widget's export value), else the name's own text.
struct ButtonState {
    std::string name;
    std::string text;
};

using OptionList = std::shared_ptr<const std::vector<FieldOption>>;

struct OptionKey {
    bool direct = false;
    std::uint32_t object = 0;
    std::uint64_t offset = 0;  // direct only
    bool operator==(const OptionKey& o) const {
        return direct == o.direct && object == o.object && (!direct || offset == o.offset);
    }
};

struct OptionKeyHash {
    std::size_t operator()(const OptionKey& k) const {
        std::uint64_t h = (static_cast<std::uint64_t>(k.object) << 1) | (k.direct ? 1 : 0);
        if (k.direct) h ^= k.offset * 0x9E3779B97F4A7C15ULL;
        return std::hash<std::uint64_t>()(h);
    }
};

struct PdfForm {
    std::vector<FormField> fields;
    std::optional<PdfDict> acroform;
    std::uint32_t acroform_object = 0;
    PdfDocument* document = nullptr;
    std::shared_ptr<const LoadedObject> catalog;
    std::uint32_t catalog_number = 0;
    std::unordered_map<std::string, std::vector<std::size_t>> names;
    mutable std::unordered_map<OptionKey, OptionList, OptionKeyHash> option_cache;
};

struct FieldValue {
    enum class Kind { None, Text, Name, List, Stream };
    Kind kind = Kind::None;
    std::string text;               // Text: decoded; Name: the name's bytes
    std::vector<std::string> list;  // List
};

namespace form {

inline constexpr std::size_t MAX_DEPTH = 32;
inline constexpr std::uint64_t MAX_NODES = 100000;
inline constexpr std::size_t MAX_ARRAY = 10000;
inline constexpr std::size_t MAX_STATES = 1000;
inline constexpr std::size_t NAME_WIDTH = 40;
inline constexpr std::size_t VALUE_WIDTH = 60;
inline constexpr std::size_t LABEL_WIDTH = 30;

// The dictionary of a loaded object; an empty one for any other value.
const PdfDict& dict_of(const LoadedObject& object);

lib::Result<PdfForm> load_form(PdfDocument& document);

// The entry of the first dictionary in the chain that has the key, with the
// index of that dictionary in the chain.
std::optional<std::pair<const DictEntry*, std::size_t>> inherited_entry(const std::vector<NodeRef>& chain,
                                                                        std::string_view key);
const PdfObject* inherited(const std::vector<NodeRef>& chain, std::string_view key);
const PdfObject* field_type(const std::vector<NodeRef>& chain, const std::vector<NodeRef>& widgets);
bool kids_have_titles(const std::vector<NodeRef>& kids);

lib::Result<FieldValue> field_value(const PdfForm& form, const std::vector<NodeRef>& chain);
std::vector<std::string> list_texts(PdfDocument& document, const std::vector<SpannedObject>& elements);
lib::Result<std::string> value_text(const PdfForm& form, const FormField& field);
lib::Result<OptionList> choice_options(const PdfForm& form, const std::vector<NodeRef>& chain);
lib::Result<std::string> options_summary(const PdfForm& form, const std::vector<NodeRef>& chain,
                                         std::size_t limit);
std::vector<std::string> option_labels(const std::vector<FieldOption>& options, std::size_t limit);
std::vector<std::string> option_exports(const std::vector<FieldOption>& options, std::size_t limit);
std::vector<std::string> option_labels_at(const std::vector<std::size_t>& indices, std::size_t limit,
                                          const std::vector<FieldOption>& options);
lib::Result<std::vector<std::string>> widget_states(const PdfForm& form, const PdfDict& widget);
std::vector<std::string> state_names(const std::vector<DictEntry>& entries);
bool has_control_char(std::string_view text);
using lib::normalize_newlines;

// Every widget's states, each once, in first-seen order.
lib::Result<std::vector<std::string>> on_states(const PdfForm& form, const FormField& field);
// The on-states with their texts, in the same order.
lib::Result<std::vector<ButtonState>> button_states(const PdfForm& form, const FormField& field);
lib::Result<std::string> single_on_state(const PdfForm& form, const FormField& field,
                                         std::string_view fref);

lib::Result<std::string> field_line(const PdfForm& form, std::size_t index);
lib::Result<std::string> describe_field(const PdfForm& form, std::size_t index);
std::optional<std::uint64_t> page_count(const PdfForm& form);
lib::Result<std::optional<std::pair<std::size_t, std::size_t>>> parse_field_range(const PdfForm& form,
                                                                                 std::string_view ref);

lib::Result<std::size_t> find_field(const PdfForm& form, std::string_view ref);
lib::Result<std::size_t> unique_field(const PdfForm& form, std::string_view ref,
                                      const std::vector<std::size_t>& indices);
std::vector<std::string> field_refs(const std::vector<std::size_t>& indices, std::size_t limit);
std::vector<std::size_t> fields_named_ci(const PdfForm& form, std::string_view text);

// A name as it is shown: bare when it has no white space, '"' or '|' (and
// is not empty), else quoted and cut; terminal controls are made visible
// either way.
std::string shown_name(std::string_view name);

}  // namespace form
}  // namespace pdf
