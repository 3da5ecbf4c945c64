#pragma once
// Growable vectors of 4-byte integers (vector_int) and 8-byte reals (vector_double) for lists
// whose length is known only when the last value is in, kept outside the memory pools.
// Indices count from 1. Capacity doubles with a floor of 20. Misuse (an index out of range,
// bad slice bounds, a target too small) prints a message on the console and the run goes on.

#include <cstdint>
#include <memory>
#include <span>

namespace tervane {

template <class T> class GrowableVector {
  public:
    GrowableVector() = default;
    GrowableVector(const GrowableVector& other);
    GrowableVector& operator=(const GrowableVector& other);
    GrowableVector(GrowableVector&&) noexcept = default;
    GrowableVector& operator=(GrowableVector&&) noexcept = default;

    void push(T value);
    void pop();                   // drops the last element, keeps the storage
    void reserve(std::int32_t n); // capacity at least n (exactly n when it grows)
    std::int32_t size() const { return count_; }
    T get(std::int32_t i) const;       // element i, or 0 with a message
    void set(std::int32_t i, T value); // never extends the vector
    void print() const;
    std::int32_t first_index() const { return 1; }
    std::int32_t end_index() const { return count_ + 1; }
    GrowableVector slice(std::int32_t i, std::int32_t j) const; // elements i..j
    // Copies the elements to the front of target; status 0, or -1 when target is too small.
    void to_array(std::span<T> target, std::int32_t* status = nullptr) const;
    void set_capacity(std::int32_t n); // exactly n; shortens the contents when below size
    void clear();                      // releases the storage

    std::int32_t count() const { return count_; }
    std::int32_t capacity() const { return capacity_; }
    const T* data() const { return data_.get(); } // element i at data()[i - 1]

  private:
    void reallocate(std::int32_t n);

    std::unique_ptr<T[]> data_;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
};

using vector_int = GrowableVector<std::int32_t>;
using vector_double = GrowableVector<double>;

extern template class GrowableVector<std::int32_t>;
extern template class GrowableVector<double>;

} // namespace tervane
