#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Hvd::Weft::Device
{

// Findings of the semantic rules, in the order the rules report them.
class ValidationResult
{
public:
    // In a source of its own: inlined into the rules, GCC 12 at -O2 warns
    // falsely about the string's copy (-Warray-bounds).
    void addError(std::string error);

    bool hasErrors() const { return !mErrors.empty(); }
    const std::vector<std::string>& getErrors() const& { return mErrors; }
    std::vector<std::string> getErrors() && { return std::move(mErrors); }

private:
    std::vector<std::string> mErrors;
};

} // namespace Hvd::Weft::Device
