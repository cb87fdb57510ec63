// The lower layer of the layer check's fixture: one planted call up to the upper layer,
// beside uses the check must let pass (its own functions, the standard library).
#include <cstring>
#include <string>

namespace layerfixture {

int upperValue();  // defined in the upper layer

int lowerBase(const char* text)
{
    return static_cast<int>(std::strlen(text));
}

int lowerValue()
{
    return upperValue() + lowerBase("low");
}

std::string lowerName()
{
    return std::string("lower-") + std::to_string(lowerBase("x"));
}

}  // namespace layerfixture
