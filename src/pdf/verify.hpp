#pragma once
// The read-back of a written update: the new file is opened afresh and every
// field must read as planned before anything is saved.

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "lib/error.hpp"
#include "pdf/form/change.hpp"

namespace pdf {

using ChangeMap = std::unordered_map<std::size_t, FieldChange>;

// `new_bytes` must begin with `old_bytes`; when both views share their first
// byte the prefix is the same memory and is not compared.
lib::Status verify_update(std::string_view old_bytes, std::string_view new_bytes, const PdfForm& old_form,
                          const ChangeMap& changes);

}  // namespace pdf
