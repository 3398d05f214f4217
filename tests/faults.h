// Collects the faults a differential test finds over many cases and reports
// the first few, so that one fault in a table of thousands stays readable.
#ifndef PATLINK_TESTS_FAULTS_H
#define PATLINK_TESTS_FAULTS_H

#include <gtest/gtest.h>

#include <string>

class Faults {
 public:
  // Takes a fault's description; an empty one is no fault.
  void add(const std::string& f) {
    if (f.empty()) return;
    if (++count_ <= 5) ADD_FAILURE() << f;
  }
  ~Faults() { EXPECT_EQ(count_, 0) << "faults in all"; }

 private:
  int count_ = 0;
};

#endif
