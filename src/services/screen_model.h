// The console model's own data: a cell and the grid of the whole screen
// (places on it are ScreenPositions). The console (console.h) keeps them; a
// Terminal (terminal.h) is handed them to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/screen_position.h"

namespace trijam {

/// One character cell: the byte stored there and its colour attribute.
struct Cell {
  std::uint8_t code = 0x20;
  std::uint8_t colour = kNormalColour;
  static constexpr std::uint8_t kNormalColour = 0x07;  // light grey on black
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// The cells of the whole screen, row-major, rows and columns 1-based in the
/// accessors. Width and height are 1..255.
class ScreenGrid {
 public:
  ScreenGrid(int width, int height)
      : width_(width), height_(height), cells_(std::size_t(width) * height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  Cell& At(int row, int column) { return cells_[Index(row, column)]; }
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  const Cell* Row(int row) const { return &cells_[Index(row, 1)]; }
  Cell* Row(int row) { return &cells_[Index(row, 1)]; }

 private:
  std::size_t Index(int row, int column) const {
    return std::size_t(row - 1) * width_ + (column - 1);
  }
  int width_;
  int height_;
  std::vector<Cell> cells_;
};

}  // namespace trijam
