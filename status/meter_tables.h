// The three constant curves of the level meters. All meter arithmetic is integer arithmetic on
// these tables; every index a caller passes must lie inside the table's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

constexpr int LOUDNESS_CURVE_SIZE = 257;
constexpr int PAN_CURVE_SIZE = 257;
constexpr int METER_CURVE_SIZE = 256;

namespace meter_tables_detail {

// floor(32 * log2(n)) for 1 <= n <= 256, exactly: the bit length of n^32, less one. n^32 has at
// most 257 bits, so it is built in nine 32-bit limbs.
constexpr uint16_t FloorThirtyTwoLog2(uint32_t n) {
    constexpr int LIMBS = 9;
    std::array<uint32_t, LIMBS> power{1};
    for (int factor = 0; factor < 32; ++factor) {
        uint64_t carry = 0;
        for (uint32_t &limb : power) {
            const uint64_t product = static_cast<uint64_t>(limb) * n + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
    }
    for (int limb = LIMBS - 1; limb >= 0; --limb) {
        for (int bit = 31; bit >= 0; --bit) {
            if ((power[limb] >> bit) & 1u) return static_cast<uint16_t>(limb * 32 + bit);
        }
    }
    return 0;
}

constexpr std::array<uint16_t, METER_CURVE_SIZE> MakeMeterCurve() {
    std::array<uint16_t, METER_CURVE_SIZE> curve{};
    for (uint32_t i = 0; i < METER_CURVE_SIZE; ++i) curve[i] = FloorThirtyTwoLog2(i + 1);
    return curve;
}

// The loudness curve is the square law i*i/2 up to 77. From there it gains a small excess over
// the square law, known at these points and taken linearly between them; from 242 it climbs in
// equal steps (rounded) to full scale.
struct ExcessPoint {
    uint32_t index;
    uint32_t excess;
};
constexpr ExcessPoint LOUDNESS_EXCESS[] = {
    {77, 0},     {78, 1},     {80, 3},     {96, 32},    {100, 42},   {128, 150},
    {160, 361},  {192, 678},  {224, 1112}, {240, 1376}, {241, 1394}, {242, 1402},
};
constexpr uint32_t LOUDNESS_KNEE = 242;
constexpr uint32_t LOUDNESS_FULL = 32768;

constexpr std::array<uint16_t, LOUDNESS_CURVE_SIZE> MakeLoudnessCurve() {
    std::array<uint16_t, LOUDNESS_CURVE_SIZE> curve{};
    for (uint32_t i = 0; i < LOUDNESS_CURVE_SIZE; ++i) {
        uint32_t value = i * i / 2;
        if (i > LOUDNESS_KNEE) {
            const uint32_t knee = LOUDNESS_KNEE * LOUDNESS_KNEE / 2 + std::rbegin(LOUDNESS_EXCESS)->excess;
            const uint32_t span = LOUDNESS_CURVE_SIZE - 1 - LOUDNESS_KNEE;
            value = knee + ((i - LOUDNESS_KNEE) * (LOUDNESS_FULL - knee) + span / 2) / span;
        } else {
            for (std::size_t k = 1; k < std::size(LOUDNESS_EXCESS); ++k) {
                const ExcessPoint &low = LOUDNESS_EXCESS[k - 1];
                const ExcessPoint &high = LOUDNESS_EXCESS[k];
                if (i > low.index && i <= high.index) {
                    value += low.excess +
                             (i - low.index) * (high.excess - low.excess) / (high.index - low.index);
                }
            }
        }
        curve[i] = static_cast<uint16_t>(value);
    }
    return curve;
}

} // namespace meter_tables_detail

// Index: velocity x volume x expression scaled to 0..256; value: level on 0..32768.
inline constexpr std::array<uint16_t, LOUDNESS_CURVE_SIZE> loudnessCurve = meter_tables_detail::MakeLoudnessCurve();

// Index: pan position scaled to 0..256, read at q for the right side and 256 - q for the left;
// value: gain on 0..32768, 20336 (about -4.1 dB) in the centre. Its steps grow from 79 to 183 at
// index 102 and shrink to 32 at the top. Stored rather than computed: the curve is only known
// at some points, and between them it was fitted once to the smoothest steps of that shape.
inline constexpr std::array<uint16_t, PAN_CURVE_SIZE> panCurve = {
    0,     79,    176,   282,   392,   507,   625,   746,   870,   996,   1125,  1256,  //
    1388,  1522,  1657,  1794,  1932,  2072,  2213,  2355,  2498,  2642,  2787,  2933,  //
    3080,  3228,  3377,  3527,  3678,  3829,  3981,  4134,  4287,  4441,  4595,  4750,  //
    4905,  5061,  5218,  5375,  5533,  5691,  5850,  6009,  6169,  6330,  6491,  6653,  //
    6816,  6979,  7143,  7308,  7473,  7639,  7806,  7974,  8142,  8311,  8481,  8652,  //
    8823,  8995,  9168,  9341,  9515,  9689,  9864,  10039, 10215, 10391, 10567, 10743, //
    10919, 11096, 11273, 11450, 11627, 11804, 11981, 12158, 12335, 12512, 12689, 12866, //
    13043, 13220, 13397, 13574, 13751, 13928, 14105, 14282, 14459, 14636, 14813, 14990, //
    15167, 15345, 15524, 15705, 15887, 16070, 16253, 16434, 16611, 16783, 16950, 17113, //
    17272, 17428, 17582, 17735, 17888, 18041, 18194, 18347, 18500, 18653, 18806, 18959, //
    19112, 19265, 19418, 19571, 19724, 19877, 20030, 20183, 20336, 20489, 20642, 20795, //
    20948, 21100, 21252, 21404, 21556, 21707, 21858, 22008, 22158, 22308, 22457, 22606, //
    22754, 22901, 23048, 23194, 23340, 23485, 23629, 23773, 23916, 24058, 24200, 24341, //
    24481, 24620, 24759, 24897, 25034, 25171, 25307, 25442, 25576, 25710, 25843, 25975, //
    26107, 26238, 26368, 26497, 26626, 26754, 26881, 27007, 27133, 27258, 27382, 27505, //
    27628, 27750, 27871, 27991, 28110, 28228, 28345, 28461, 28576, 28690, 28803, 28915, //
    29026, 29136, 29245, 29352, 29458, 29562, 29665, 29766, 29866, 29964, 30060, 30155, //
    30248, 30339, 30428, 30515, 30599, 30681, 30761, 30839, 30915, 30988, 31059, 31128, //
    31194, 31258, 31320, 31379, 31436, 31491, 31544, 31595, 31644, 31691, 31736, 31779, //
    31821, 31861, 31900, 31938, 31975, 32011, 32046, 32080, 32114, 32147, 32180, 32213, //
    32246, 32279, 32312, 32345, 32378, 32411, 32444, 32477, 32510, 32543, 32576, 32608, //
    32640, 32672, 32704, 32736, 32768,
};

// meterCurve[i] = floor(32 * log2(i + 1)), exactly: 0, 32, 50, 64, ... 256 at 255.
inline constexpr std::array<uint16_t, METER_CURVE_SIZE> meterCurve = meter_tables_detail::MakeMeterCurve();
