#include "RankIndex.h"

#include <algorithm>
#include <mutex>

namespace scores {

namespace {

constexpr std::size_t kLeafMax = 256;   // keys in a leaf before it splits
constexpr std::size_t kInnerMax = 64;   // children of an inner node before it splits
constexpr std::size_t kLeafFill = 192;  // keys per leaf when built in one go (room to grow)
constexpr std::size_t kInnerFill = 48;

struct Before {
    bool operator()(const RankKey& a, const RankKey& b) const { return ranksBefore(a, b); }
};

}  // namespace

// A leaf holds sorted keys; an inner node holds children, the first key of every child but the
// first as separators (child i holds the keys from seps[i-1] up to, not including, seps[i]) and
// the number of keys under it.
struct RankTree::Node {
    bool leaf = true;
    std::size_t count = 0;
    std::vector<RankKey> keys;
    std::vector<RankKey> seps;
    std::vector<std::unique_ptr<Node>> kids;

    std::size_t childFor(const RankKey& key) const {
        return static_cast<std::size_t>(std::upper_bound(seps.begin(), seps.end(), key, Before{}) -
                                        seps.begin());
    }
    const RankKey& first() const { return leaf ? keys.front() : kids.front()->first(); }

    // Splits off the upper half into a new node (same kind).
    std::unique_ptr<Node> split() {
        auto right = std::make_unique<Node>();
        right->leaf = leaf;
        if (leaf) {
            const std::size_t half = keys.size() / 2;
            right->keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(half), keys.end());
            keys.resize(half);
            right->count = right->keys.size();
            count = keys.size();
        } else {
            const std::size_t half = kids.size() / 2;
            for (std::size_t i = half; i < kids.size(); ++i) {
                right->count += kids[i]->count;
                right->kids.push_back(std::move(kids[i]));
            }
            kids.resize(half);
            right->seps.assign(seps.begin() + static_cast<std::ptrdiff_t>(half), seps.end());
            seps.resize(half - 1);
            count -= right->count;
        }
        return right;
    }

    // Inserts; returns the new right sibling when this node split.
    std::unique_ptr<Node> insert(const RankKey& key, bool& added) {
        if (leaf) {
            const auto it = std::lower_bound(keys.begin(), keys.end(), key, Before{});
            if (it != keys.end() && *it == key) return nullptr;
            keys.insert(it, key);
            ++count;
            added = true;
            return keys.size() > kLeafMax ? split() : nullptr;
        }
        const std::size_t i = childFor(key);
        auto right = kids[i]->insert(key, added);
        if (added) ++count;
        if (right) {
            seps.insert(seps.begin() + static_cast<std::ptrdiff_t>(i), right->first());
            kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(right));
        }
        return kids.size() > kInnerMax ? split() : nullptr;
    }

    bool erase(const RankKey& key) {
        if (leaf) {
            const auto it = std::lower_bound(keys.begin(), keys.end(), key, Before{});
            if (it == keys.end() || !(*it == key)) return false;
            keys.erase(it);
            --count;
            return true;
        }
        const std::size_t i = childFor(key);
        if (!kids[i]->erase(key)) return false;
        --count;
        // An emptied child goes with the separator that bounds it (a child is never left empty,
        // so every first() is defined). Partly filled nodes stay: the tree is never taller than
        // that of the largest size it had.
        if (kids[i]->count == 0 && kids.size() > 1) {
            kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
            seps.erase(seps.begin() + static_cast<std::ptrdiff_t>(i == 0 ? 0 : i - 1));
        }
        return true;
    }

    std::size_t placeOf(const RankKey& key) const {
        if (leaf)
            return static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key, Before{}) -
                                            keys.begin());
        const std::size_t i = childFor(key);
        std::size_t before = 0;
        for (std::size_t k = 0; k < i; ++k)
            before += kids[k]->count;
        return before + kids[i]->placeOf(key);
    }

    const RankKey& at(std::size_t place) const {
        if (leaf) return keys[place];
        for (const auto& kid : kids) {
            if (place < kid->count) return kid->at(place);
            place -= kid->count;
        }
        return kids.back()->at(place);  // not reached: callers check the size
    }

    std::size_t bytes() const {
        std::size_t n = sizeof(Node) + keys.capacity() * sizeof(RankKey) + seps.capacity() * sizeof(RankKey) +
                        kids.capacity() * sizeof(void*);
        for (const auto& kid : kids)
            n += kid->bytes();
        return n;
    }
};

RankTree::RankTree() = default;
RankTree::~RankTree() = default;
RankTree::RankTree(RankTree&&) noexcept = default;
RankTree& RankTree::operator=(RankTree&&) noexcept = default;

void RankTree::clear() {
    root_.reset();
}

void RankTree::assign(std::vector<RankKey> keys) {
    root_.reset();
    std::sort(keys.begin(), keys.end(), Before{});
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.empty()) return;
    // Leaves first, then one level of inner nodes over the level below until one node is left.
    std::vector<std::unique_ptr<Node>> level;
    for (std::size_t at = 0; at < keys.size(); at += kLeafFill) {
        auto leaf = std::make_unique<Node>();
        const std::size_t end = std::min(keys.size(), at + kLeafFill);
        leaf->keys.reserve(std::min(kLeafMax + 1, end - at + kLeafMax / 4));
        leaf->keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(at),
                          keys.begin() + static_cast<std::ptrdiff_t>(end));
        leaf->count = leaf->keys.size();
        level.push_back(std::move(leaf));
    }
    while (level.size() > 1) {
        std::vector<std::unique_ptr<Node>> up;
        for (std::size_t at = 0; at < level.size(); at += kInnerFill) {
            auto inner = std::make_unique<Node>();
            inner->leaf = false;
            const std::size_t end = std::min(level.size(), at + kInnerFill);
            for (std::size_t i = at; i < end; ++i) {
                if (i > at) inner->seps.push_back(level[i]->first());
                inner->count += level[i]->count;
                inner->kids.push_back(std::move(level[i]));
            }
            up.push_back(std::move(inner));
        }
        level = std::move(up);
    }
    root_ = std::move(level.front());
}

bool RankTree::insert(const RankKey& key) {
    if (!root_) root_ = std::make_unique<Node>();
    bool added = false;
    if (auto right = root_->insert(key, added)) {
        auto top = std::make_unique<Node>();
        top->leaf = false;
        top->count = root_->count + right->count;
        top->seps.push_back(right->first());
        top->kids.push_back(std::move(root_));
        top->kids.push_back(std::move(right));
        root_ = std::move(top);
    }
    return added;
}

bool RankTree::erase(const RankKey& key) {
    if (!root_ || !root_->erase(key)) return false;
    while (!root_->leaf && root_->kids.size() == 1)
        root_ = std::move(root_->kids.front());
    if (root_->count == 0) root_.reset();
    return true;
}

std::size_t RankTree::size() const {
    return root_ ? root_->count : 0;
}

std::size_t RankTree::placeOf(const RankKey& key) const {
    return root_ ? root_->placeOf(key) : 0;
}

std::optional<RankKey> RankTree::at(std::size_t place) const {
    if (!root_ || place >= root_->count) return std::nullopt;
    return root_->at(place);
}

std::size_t RankTree::bytes() const {
    return root_ ? root_->bytes() : 0;
}

void BoardRanks::load(std::size_t board, std::string start, std::vector<RankKey> keys) {
    RankTree tree;
    tree.assign(std::move(keys));  // sorted outside the lock
    std::unique_lock lock(mutex_);
    boards_[board].start = std::move(start);
    boards_[board].tree = std::move(tree);
}

void BoardRanks::apply(std::size_t board, std::string_view start, std::optional<RankKey> before,
                       std::optional<RankKey> after) {
    std::unique_lock lock(mutex_);
    Board& b = boards_[board];
    if (start < b.start) return;
    if (start > b.start) {
        b.start = std::string(start);
        b.tree.clear();
    }
    if (before) b.tree.erase(*before);
    if (after) b.tree.insert(*after);
}

BoardRanks::Window BoardRanks::window(std::size_t board, std::string_view start, const RankKey& key,
                                      std::size_t limit) const {
    std::shared_lock lock(mutex_);
    const Board& b = boards_[board];
    if (b.start != start) return {};
    const std::size_t before = b.tree.placeOf(key), total = b.tree.size();
    std::size_t offset = before > limit / 2 ? before - limit / 2 : 0;
    if (offset + limit > total) offset = total > limit ? total - limit : 0;
    return {offset, b.tree.at(offset)};
}

std::size_t BoardRanks::size(std::size_t board, std::string_view start) const {
    std::shared_lock lock(mutex_);
    return boards_[board].start == start ? boards_[board].tree.size() : 0;
}

std::size_t BoardRanks::bytes() const {
    std::shared_lock lock(mutex_);
    std::size_t n = 0;
    for (const Board& b : boards_)
        n += b.tree.bytes();
    return n;
}

}  // namespace scores
