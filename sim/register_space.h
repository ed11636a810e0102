// The box's register space behind the bus logic: 256 addresses, each
// answered by the blocks mapped on it. A read passes the value through
// those blocks in their order (starting at 00h, each adds its bits or
// replaces the value); a write reaches each of them in the same order.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "block.h"

namespace tvsim {

class RegisterSpace {
public:
    void map(uint8_t first, uint8_t last, Block* block)
    {
        for (unsigned r = first; r <= last; ++r)
            map_[r].push_back(block);
    }
    uint8_t read(uint8_t reg)
    {
        uint8_t v = 0;
        for (Block* b : map_[reg])
            v = b->read(reg, v);
        return v;
    }
    void write(uint8_t reg, uint8_t value)
    {
        for (Block* b : map_[reg])
            b->write(reg, value);
    }

private:
    std::array<std::vector<Block*>, 256> map_;
};

}  // namespace tvsim
