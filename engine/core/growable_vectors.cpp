#include "core/growable_vectors.hpp"

#include "core/fortran_format.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>

namespace tervane {
namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
}

// A list-directed item as the console shows it.
std::string item(std::int32_t v) {
    return ffmt::ld_int(v);
}
std::string item(double v) {
    return ffmt::ld_real(v);
}

constexpr std::int32_t kMinCapacity = 20;

} // namespace

template <class T> GrowableVector<T>::GrowableVector(const GrowableVector& other) {
    *this = other;
}

template <class T> GrowableVector<T>& GrowableVector<T>::operator=(const GrowableVector& other) {
    if (this == &other) return *this;
    data_.reset();
    count_ = capacity_ = 0;
    if (other.capacity_ > 0) {
        reallocate(other.capacity_);
        std::copy_n(other.data_.get(), other.count_, data_.get());
        count_ = other.count_;
    }
    return *this;
}

// Storage of exactly n elements, keeping the first min(count, n).
template <class T> void GrowableVector<T>::reallocate(std::int32_t n) {
    std::unique_ptr<T[]> fresh;
    if (n > 0) fresh = std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(n));
    count_ = std::min(count_, n);
    if (count_ > 0) std::copy_n(data_.get(), count_, fresh.get());
    data_ = std::move(fresh);
    capacity_ = n;
}

template <class T> void GrowableVector<T>::push(T value) {
    if (count_ >= capacity_) {
        constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
        if (capacity_ == most) {
            say(" Error: Vector is full in push()");
            return;
        }
        const std::int32_t doubled = capacity_ > most / 2 ? most : 2 * capacity_;
        reallocate(std::max(doubled, kMinCapacity));
    }
    data_[static_cast<std::size_t>(count_++)] = value;
}

template <class T> void GrowableVector<T>::pop() {
    if (count_ > 0) --count_;
}

template <class T> void GrowableVector<T>::reserve(std::int32_t n) {
    if (capacity_ >= n) return;
    reallocate(n);
}

template <class T> T GrowableVector<T>::get(std::int32_t i) const {
    if (i >= 1 && i <= count_) return data_[static_cast<std::size_t>(i - 1)];
    say(" Error: Index out of bounds in get()");
    return T{0};
}

template <class T> void GrowableVector<T>::set(std::int32_t i, T value) {
    if (i >= 1 && i <= count_) {
        data_[static_cast<std::size_t>(i - 1)] = value;
        return;
    }
    say(" Error: Index out of bounds in set()");
}

template <class T> void GrowableVector<T>::print() const {
    say(" Vector size:" + item(count_) + " , capacity:" + item(capacity_));
    if (count_ == 0) {
        say("   Empty vector");
        return;
    }
    for (std::int32_t i = 1; i <= count_; ++i)
        say("   " + item(i) + " : " + item(data_[static_cast<std::size_t>(i - 1)]));
}

template <class T>
GrowableVector<T> GrowableVector<T>::slice(std::int32_t i, std::int32_t j) const {
    GrowableVector out;
    if (i >= 1 && i <= j && j <= count_) {
        for (std::int32_t k = i; k <= j; ++k)
            out.push(data_[static_cast<std::size_t>(k - 1)]);
    } else {
        say(" Error: Invalid slice indices");
    }
    return out;
}

template <class T>
void GrowableVector<T>::to_array(std::span<T> target, std::int32_t* status) const {
    if (target.size() >= static_cast<std::size_t>(count_)) {
        std::copy_n(data_.get(), count_, target.data());
        if (status) *status = 0;
        return;
    }
    if (status) *status = -1;
    say(" Error: Target array is too small for vector data");
}

template <class T> void GrowableVector<T>::set_capacity(std::int32_t n) {
    if (n < 0) {
        say(" Error: Negative capacity in set_capacity()");
        return;
    }
    if (n == capacity_) return;
    reallocate(n);
}

template <class T> void GrowableVector<T>::clear() {
    data_.reset();
    count_ = 0;
    capacity_ = 0;
}

template class GrowableVector<std::int32_t>;
template class GrowableVector<double>;

} // namespace tervane
