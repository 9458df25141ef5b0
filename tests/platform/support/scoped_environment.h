/*
 * Overrides one environment variable for a scope: the constructor notes the old value before it
 * sets the new one, and the destructor puts the old one back, or removes the variable if there was
 * none.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/environment.h"

namespace ombrix::test {

// Sets (or, with nullopt, removes) an environment variable while it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied now, as the next change may invalidate getenv's pointer; null, for an unset variable,
    // leaves previous_ empty.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    set(value);
  }
  ~ScopedEnvironment() { set(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) platform::setEnvironmentVariable(name_, *value);
    else platform::unsetEnvironmentVariable(name_);
  }

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace ombrix::test
