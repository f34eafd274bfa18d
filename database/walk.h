// The walk of the key trees and records that the structural check, the export's reading
// and the dump share: a tree in key order with one node per level on the path, each
// node gated before its entries are read, a duplicate key's chain followed slot by slot
// and a record's pieces read. Each step reports what it finds in the checker's words
// through `report`, so that every user says a fault alike; the user decides through
// callbacks which nodes and slots it takes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/block.h"
#include "database/engine.h"
#include "database/node.h"
#include "platform/dos.h"

namespace db {

// Receives a finding; an empty one keeps the step quiet.
using WalkReport = std::function<void(std::string finding)>;

// Whether the node's entries can be read: a valid node whose entries follow one another
// without gaps and end inside the block. `end` receives where its entries end.
bool NodeEntriesReadable(std::int64_t block, const Block& buf, const WalkReport& report,
                         std::size_t& end);

// Reports each entry whose key is not above the key before it.
void ReportKeyOrder(std::int64_t block, const Block& buf, const WalkReport& report);

// The slot at a in a data block of the file (of `fileBlocks` blocks), read into buf;
// false, with a finding on `what`, when there is none.
bool LoadSlotAt(dos::File& f, std::int64_t fileBlocks, Address a, Block& buf, Slot& slot,
                const std::string& what, const WalkReport& report);

// One tree walked in key order: leftmost subtree, entry 1, its right subtree, entry 2,
// ... A node stays in its frame while its subtrees are walked, so the path holds one
// block per level. On its way the walk reports a child outside the file, a tree too
// deep, a node that cannot be read, keys out of order with their parent, leaves at
// different depths and an inner node's child 0.
struct TreeWalk {
  dos::File* file = nullptr;
  std::int64_t fileBlocks = 0;
  std::string label;  // the tree as findings name it
  WalkReport report;
  // Whether the walk takes the node at `block`; false skips it and all below it.
  std::function<bool(std::int64_t block)> enter;
  // Whether the node's entries are read (it checks the node's layout); false skips them.
  std::function<bool(std::int64_t block, const Block& buf)> layout;
  // Each entry in key order; false ends the walk. Without it only the nodes are walked.
  std::function<bool(const std::string& key, Address value)> entry;
  int leafDepth = -1;    // the depth of the first leaf met
  bool lost = false;     // some node or its entries could not be read
  bool stopped = false;  // `entry` ended the walk
};
void WalkTree(TreeWalk& w, Address root);

// Takes a slot for the record or chain being followed; false when it is taken already,
// which ends the follow (and so also a chain or record that comes round to itself).
using SlotClaim = std::function<bool(Address slot)>;

// Follows the pieces of a record of `type` from a, each slot offered to `claim` (when
// given) and each piece's bytes appended to `bytes` (when given). The record's length,
// or -1 with a finding on `what` when it cannot be followed.
int ReadPieces(dos::File& f, std::int64_t fileBlocks, Address a, std::uint16_t type,
               const std::string& what, const WalkReport& report, const SlotClaim& claim,
               std::vector<std::uint8_t>* bytes);

// Follows a duplicate key's chain from its first chain slot, each chain slot offered to
// `claim` and each record handed to `record` in the chain's order. Where the chain
// breaks off, a finding on `what`. True when it ended at its last slot.
bool FollowChain(dos::File& f, std::int64_t fileBlocks, Address head, const std::string& what,
                 const WalkReport& report, const SlotClaim& claim,
                 const std::function<void(Address record)>& record);

// A claim that lets a chain's slots pass up to the first that comes round again, with
// the finding on that slot when `report` is given: the chain follows itself without a
// note of the slots it used.
SlotClaim ChainLoopGuard(dos::File& f, std::int64_t fileBlocks, Address head,
                         const std::string& what, const WalkReport& report);

}  // namespace db
