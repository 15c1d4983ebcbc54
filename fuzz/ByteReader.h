#pragma once

// Reads a fuzzer's input front to back. Past the end every read answers zero, so any input
// is a complete program.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Done() const { return at_ >= size_; }

    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    template <class T> T Raw() {
        unsigned char bytes[sizeof(T)]{};
        for (auto& byte : bytes) {
            byte = Byte();
        }
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    bool Bool() { return (Byte() & 1) != 0; }

    // A float that is often one a host gets wrong: NaN, an infinity, a huge or tiny value,
    // otherwise a whole number, a fraction or any bit pattern.
    float Float() {
        static constexpr float kSpecial[] = {
            0.0f,
            -0.0f,
            1.0f,
            -1.0f,
            0.5f,
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::max(),
            std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::min(),
            std::numeric_limits<float>::denorm_min(),
            1.0e30f,
            -1.0e30f,
            2147483648.0f,
        };
        const std::uint8_t selector = Byte();
        switch (selector % 4) {
        case 0:
            return kSpecial[(selector / 4) % std::size(kSpecial)];
        case 1:
            return static_cast<float>(Raw<std::int16_t>());
        case 2:
            return static_cast<float>(Raw<std::int16_t>()) / 1000.0f;
        default:
            return Raw<float>();
        }
    }

    // An int that is often at an edge: 0, 1, -1, the limits, common screen sizes, otherwise
    // a small or any value.
    std::int32_t Int() {
        static constexpr std::int32_t kSpecial[] = {
            0,
            1,
            -1,
            2,
            std::numeric_limits<std::int32_t>::max(),
            std::numeric_limits<std::int32_t>::min(),
            1920,
            1080,
            16384,
            -16384,
            65536,
            32768,
            149,
            150,
            151,
            -2147483497,
        };
        const std::uint8_t selector = Byte();
        switch (selector % 3) {
        case 0:
            return kSpecial[(selector / 3) % std::size(kSpecial)];
        case 1:
            return Raw<std::int16_t>();
        default:
            return Raw<std::int32_t>();
        }
    }

    // Any bytes, usually short; a length byte of 255 asks for up to 4 KiB.
    std::string Text() {
        std::size_t length = Byte();
        if (length == 255) {
            length = Raw<std::uint16_t>() % 4096;
        }
        std::string text;
        text.reserve(length);
        for (std::size_t i = 0; i < length && !Done(); ++i) {
            text.push_back(static_cast<char>(Byte()));
        }
        return text;
    }

    // One of the given texts (an even selector) or any text (an odd one).
    template <std::size_t N> std::string Pick(const char* const (&known)[N]) {
        const std::uint8_t selector = Byte();
        return selector % 2 == 0 ? std::string(known[(selector / 2) % N]) : Text();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
