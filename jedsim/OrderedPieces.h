#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace jedsim {

// A text made in pieces on threads of their own and handed, in order, to the
// calling thread: what is written stays on the thread that writes (its
// faults, its signals), while the text is made beside it.
//
// A piece appends its text to `out`; `maker` (below `makers`) names the
// thread making it, for what that thread keeps from piece to piece. A piece
// that throws ends the run: what came before it is written, the threads
// stop, and its exception is thrown here. At most `ahead` pieces are held,
// the one being written among them, so the memory taken stays a few pieces'
// worth however long the text.
using MakePiece = std::function<void(std::string& out, unsigned maker)>;

void writeInOrder(const std::vector<MakePiece>& pieces, unsigned makers, std::size_t ahead,
                  const std::function<void(const std::string&)>& write);

}  // namespace jedsim
