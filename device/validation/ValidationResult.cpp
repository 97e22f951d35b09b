#include "device/validation/ValidationResult.h"

namespace Hvd::Weft::Device
{

void ValidationResult::addError(std::string error)
{
    mErrors.push_back(std::move(error));
}

} // namespace Hvd::Weft::Device
