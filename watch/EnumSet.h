#pragma once

#include <cstdint>
#include <initializer_list>

namespace vistrel::watch {

// A set of the members of a small enumeration in one byte: bit i stands for the member of ordinal
// i.
template <typename Member, unsigned Count>
class TEnumSet {
    static_assert(Count <= 8, "one byte holds at most eight members");

  public:
    static constexpr std::uint8_t kValidBits = static_cast<std::uint8_t>((1u << Count) - 1u);

    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<Member> members) {
        for (Member member : members) {
            Include(member);
        }
    }

    static constexpr TEnumSet All() { return FromBits(kValidBits); }
    // Bits beyond the enumeration's members are dropped.
    static constexpr TEnumSet FromBits(std::uint8_t bits) {
        TEnumSet set;
        set.bits_ = static_cast<std::uint8_t>(bits & kValidBits);
        return set;
    }

    constexpr std::uint8_t Bits() const { return bits_; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool Contains(Member member) const {
        return ContainsOrdinal(static_cast<int>(member));
    }
    // Ordinals outside the enumeration are never members.
    constexpr bool ContainsOrdinal(long long ordinal) const {
        return ordinal >= 0 && ordinal < static_cast<long long>(Count) &&
               (bits_ & (1u << ordinal)) != 0;
    }
    constexpr TEnumSet& Include(Member member) {
        bits_ = static_cast<std::uint8_t>(bits_ | (1u << static_cast<unsigned>(member)));
        return *this;
    }
    constexpr TEnumSet& Exclude(Member member) {
        bits_ = static_cast<std::uint8_t>(bits_ & ~(1u << static_cast<unsigned>(member)));
        return *this;
    }

    friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

  private:
    std::uint8_t bits_ = 0;
};

}  // namespace vistrel::watch
