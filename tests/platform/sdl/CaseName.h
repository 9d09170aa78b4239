#pragma once
// Names parameterised test cases after their table row's `name`.
#include <gtest/gtest.h>

#include <string>

namespace sdl_test {

struct CaseName {
    template <class P>
    std::string operator()(const testing::TestParamInfo<P>& row) const {
        return row.param.name;
    }
};

}  // namespace sdl_test
