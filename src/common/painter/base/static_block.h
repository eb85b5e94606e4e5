#pragma once

#include <cstdint>

// One member's share of [0, total) in a static split over a team: contiguous blocks in member
// order, the first (total mod team) of them one item longer (7 items over 3 members: 0-2, 3-4,
// 5-6). A total of 0 or less gives every member an empty block.
struct StaticBlock
{
    int64_t begin;
    int64_t end;
};

inline StaticBlock static_block(int64_t total, int team, int member)
{
    if (total <= 0 || team <= 0)
        return StaticBlock{0, 0};
    const int64_t share = total / team;
    const int64_t rest = total % team;
    const int64_t begin = member * share + (member < rest ? member : rest);
    return StaticBlock{begin, begin + share + (member < rest ? 1 : 0)};
}
