#pragma once
// SharedArray<T>: an immutable, reference-counted array held by one pointer.
//
// Records keep their hash lists and vectors in these: a copy of a record
// shares them (one count bump, no element copy), and a record costs 8 bytes
// per list field. A SharedArray is in one of two named states:
//   SharedArray::null_list()   no list at all ("not computed" where a field's
//                              meaning tells that apart);
//   SharedArray::empty_list()  a list with no elements ("computed, nothing
//                              found"); one shared, never-freed list, so no
//                              allocation and no count traffic per record.
// A list with elements comes from a span, a vector or braces ({1, 2}). There is
// no default constructor: `SharedArray{}` would not say which state it means.
//
// Thread safety: the elements never change after construction, so any number
// of threads may read one array; the count is atomic. A single SharedArray
// object is not itself synchronised (see AtomicSharedArray for that).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace plx_models {

namespace detail {
struct ArrayHeader {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
};
// Every empty list points here. Aligned for any element type, so the (never
// read) payload address of an empty list is well aligned too.
alignas(16) inline constinit ArrayHeader EMPTY_ARRAY{{1}, 0};
}  // namespace detail

template <class T>
class SharedArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");
    static_assert(alignof(T) <= 16, "the shared empty list is 16-byte aligned");

public:
    SharedArray() = delete;
    static SharedArray null_list() { return SharedArray(static_cast<Header*>(nullptr)); }
    static SharedArray empty_list() { return SharedArray(&detail::EMPTY_ARRAY); }

    SharedArray(std::span<const T> values) : h_(make(values)) {}
    SharedArray(std::initializer_list<T> values) : h_(make({values.begin(), values.size()})) {}
    SharedArray(const std::vector<T>& values) : h_(make(values)) {}

    SharedArray(const SharedArray& o) noexcept : h_(o.h_) { retain(h_); }
    SharedArray(SharedArray&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    SharedArray& operator=(SharedArray o) noexcept { std::swap(h_, o.h_); return *this; }
    ~SharedArray() { release(h_); }

    bool is_null() const { return h_ == nullptr; }
    std::size_t size() const { return h_ ? h_->size : 0; }
    bool empty() const { return size() == 0; }
    const T* data() const { return h_ ? reinterpret_cast<const T*>(payload(h_)) : nullptr; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    const T& operator[](std::size_t i) const { return data()[i]; }
    std::span<const T> span() const { return {data(), size()}; }
    std::vector<T> to_vector() const { return {begin(), end()}; }
    // True when both name the very same storage (shared after a copy).
    bool same_storage(const SharedArray& o) const { return h_ == o.h_; }

    // Null equals only null; lists compare element by element.
    friend bool operator==(const SharedArray& a, const SharedArray& b) {
        if (a.is_null() || b.is_null()) return a.is_null() == b.is_null();
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    template <class U> friend class AtomicSharedArray;
    using Header = detail::ArrayHeader;

    static constexpr std::size_t payload_offset() {
        return (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);
    }
    static void* payload(Header* h) { return reinterpret_cast<char*>(h) + payload_offset(); }
    static Header* make(std::span<const T> values) {
        if (values.empty()) return &detail::EMPTY_ARRAY;
        void* mem = ::operator new(payload_offset() + values.size() * sizeof(T));
        auto* h = new (mem) Header{{1}, static_cast<std::uint32_t>(values.size())};
        std::memcpy(payload(h), values.data(), values.size() * sizeof(T));
        return h;
    }
    // The shared empty list is never counted: a million records holding it
    // would otherwise all bump one cache line.
    static bool counted(const Header* h) { return h && h != &detail::EMPTY_ARRAY; }
    static void retain(Header* h) {
        if (counted(h)) h->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Header* h) {
        if (counted(h) && h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            h->~Header();
            ::operator delete(h);
        }
    }
    explicit SharedArray(Header* adopted) : h_(adopted) {}

    Header* h_;
};

// A SharedArray slot that one thread may fill while others read it.
// It starts null (or with a value given before the record is shared) and is
// set at most once more: set_once() only succeeds while the slot is null, so a
// reader's snapshot can never be freed under it. Copies and moves happen
// before the slot is shared; there is no assignment, which could free a value
// a reader is taking.
template <class T>
class AtomicSharedArray {
public:
    AtomicSharedArray() = default;
    explicit AtomicSharedArray(SharedArray<T> v) : p_(steal(std::move(v))) {}
    AtomicSharedArray(const AtomicSharedArray& o) : p_(steal(o.load())) {}
    AtomicSharedArray(AtomicSharedArray&& o) noexcept
        : p_(o.p_.exchange(nullptr, std::memory_order_relaxed)) {}
    AtomicSharedArray& operator=(const AtomicSharedArray&) = delete;
    AtomicSharedArray& operator=(AtomicSharedArray&&) = delete;
    ~AtomicSharedArray() { SharedArray<T>::release(p_.load(std::memory_order_relaxed)); }

    // A snapshot that stays valid whatever happens to the slot afterwards.
    SharedArray<T> load() const {
        auto* h = p_.load(std::memory_order_acquire);
        SharedArray<T>::retain(h);
        return SharedArray<T>(h);
    }
    // Publishes a value into a null slot; false (and no change) when the slot
    // already holds one or the value is itself null.
    bool set_once(SharedArray<T> v) {
        auto* h = steal(std::move(v));
        if (!h) return false;
        typename SharedArray<T>::Header* expected = nullptr;
        if (p_.compare_exchange_strong(expected, h, std::memory_order_acq_rel)) return true;
        SharedArray<T>::release(h);
        return false;
    }
    bool is_null() const { return p_.load(std::memory_order_acquire) == nullptr; }

private:
    static typename SharedArray<T>::Header* steal(SharedArray<T> v) {
        auto* h = v.h_;
        v.h_ = nullptr;
        return h;
    }
    std::atomic<typename SharedArray<T>::Header*> p_{nullptr};
};

}  // namespace plx_models
