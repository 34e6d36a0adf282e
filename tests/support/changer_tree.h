// A temporary host tree with the disk changer emptied before and after each test.
#pragma once

#include "platform/changer.h"
#include "platform/disk/host_tree.h"

class ChangerTree : public HostTree {
  protected:
    void SetUp() override {
        HostTree::SetUp();
        changer_reset();
    }
    void TearDown() override {
        changer_reset();
        HostTree::TearDown();
    }
};
