#include <algorithm>
#include <stdexcept>

#include "pdf/file/file.hpp"

namespace pdf {

XrefMap::Packed* XrefMap::dense_slot(std::uint32_t n) {
    if (n < dense_.size()) return &dense_[n];
    // The vector never grows past about twice the entries held (plus a
    // start), so its size follows what the file lists, not its largest number.
    std::size_t limit = std::max<std::size_t>(2 * count_ + 65536, dense_.capacity());
    if (n >= limit) return nullptr;
    dense_.resize(std::size_t(n) + 1);
    return &dense_[n];
}

std::optional<XrefEntry> XrefMap::find_sparse(std::uint32_t n) const {
    if (sparse_.empty()) return std::nullopt;
    auto it = sparse_.find(n);
    if (it == sparse_.end()) return std::nullopt;
    return it->second;
}

XrefEntry XrefMap::at(std::uint32_t n) const {
    auto e = find(n);
    if (!e) throw std::out_of_range("XrefMap::at");
    return *e;
}

bool XrefMap::try_emplace_slow(std::uint32_t n, const XrefEntry& e) {
    if (contains(n)) return false;
    if (Packed* p = dense_slot(n)) *p = pack(e);
    else sparse_.emplace(n, e);
    ++count_;
    return true;
}

void XrefMap::assign(std::uint32_t n, const XrefEntry& e) {
    if (n < dense_.size() && dense_[n].kind != 0) {
        dense_[n] = pack(e);
        return;
    }
    if (auto it = sparse_.find(n); it != sparse_.end()) {
        it->second = e;
        return;
    }
    try_emplace(n, e);
}

std::size_t XrefMap::erase(std::uint32_t n) {
    if (n < dense_.size() && dense_[n].kind != 0) {
        dense_[n] = Packed{};
        --count_;
        return 1;
    }
    std::size_t gone = sparse_.erase(n);
    count_ -= gone;
    return gone;
}

std::optional<std::uint32_t> XrefMap::highest() const {
    std::optional<std::uint32_t> top;
    for (std::size_t n = dense_.size(); n > 0; --n) {
        if (dense_[n - 1].kind != 0) {
            top = static_cast<std::uint32_t>(n - 1);
            break;
        }
    }
    for (const auto& kv : sparse_)
        if (!top || kv.first > *top) top = kv.first;
    return top;
}

XrefMap::iterator XrefMap::begin() const {
    iterator it(this, 0, sparse_.begin());
    it.settle();
    return it;
}

void XrefMap::iterator::settle() {
    while (dense_ < map_->dense_.size() && map_->dense_[dense_].kind == 0) ++dense_;
}

XrefMap::value_type XrefMap::iterator::operator*() const {
    if (dense_ < map_->dense_.size())
        return {static_cast<std::uint32_t>(dense_), unpack(map_->dense_[dense_])};
    return {sparse_->first, sparse_->second};
}

XrefMap::iterator& XrefMap::iterator::operator++() {
    if (dense_ < map_->dense_.size()) {
        ++dense_;
        settle();
    } else {
        ++sparse_;
    }
    return *this;
}

}  // namespace pdf
