#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Where the keyboard's keys sit: 23 columns by 6 rows of page key indexes (the number after
// "key_" and "light_"), 255 for an empty cell. A key that appears in neighbouring cells is one
// wide key. The page places its key buttons from this table, and the wave animations walk it.
namespace korvalis {

inline constexpr uint8_t kNoKey = 255;
inline constexpr size_t kKeyGridColumns = 23;
inline constexpr size_t kKeyGridRows = 6;

// Column by column, rows top to bottom.
inline constexpr std::array<std::array<uint8_t, kKeyGridRows>, kKeyGridColumns> kKeyGrid{{
    {255, 255, 255, 255, 84, 105},  {0, 21, 42, 63, 102, 106},      {255, 22, 43, 64, 85, 107},
    {1, 23, 44, 65, 86, 82},        {2, 24, 45, 66, 87, 255},       {3, 25, 46, 67, 88, 80},
    {4, 26, 47, 68, 89, 108},       {255, 27, 48, 69, 90, 79},      {5, 28, 49, 70, 91, 83},
    {6, 29, 50, 71, 92, 81},        {7, 30, 51, 72, 93, 109},       {8, 31, 52, 73, 94, 110},
    {9, 32, 53, 74, 255, 111},      {10, 33, 54, 62, 100, 255},     {11, 101, 55, 75, 95, 112},
    {12, 34, 55, 255, 95, 112},     {13, 59, 76, 97, 116, 113},     {14, 60, 77, 98, 96, 114},
    {15, 61, 78, 99, 117, 115},     {255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255},
}};

// The cells one key covers.
struct KeyCells {
    int firstColumn = -1;
    int lastColumn = -1;
    int firstRow = -1;
    int lastRow = -1;
    constexpr bool Present() const { return firstColumn >= 0; }
};

constexpr KeyCells CellsOfKey(uint8_t key)
{
    KeyCells cells;
    for (size_t c = 0; c < kKeyGridColumns; ++c) {
        for (size_t r = 0; r < kKeyGridRows; ++r) {
            if (kKeyGrid[c][r] != key) {
                continue;
            }
            const int column = static_cast<int>(c);
            const int row = static_cast<int>(r);
            if (!cells.Present()) {
                cells = {column, column, row, row};
            } else {
                cells.firstColumn = cells.firstColumn < column ? cells.firstColumn : column;
                cells.lastColumn = cells.lastColumn > column ? cells.lastColumn : column;
                cells.firstRow = cells.firstRow < row ? cells.firstRow : row;
                cells.lastRow = cells.lastRow > row ? cells.lastRow : row;
            }
        }
    }
    return cells;
}

static_assert(CellsOfKey(55).firstColumn == 14 && CellsOfKey(55).lastColumn == 15);
static_assert(!CellsOfKey(104).Present());

} // namespace korvalis
