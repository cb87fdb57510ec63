// The upper layer of the layer check's fixture: calls down into the lower layer, which is
// allowed.
#include <string>

namespace layerfixture {

int lowerBase(const char* text);
std::string lowerName();

int upperValue()
{
    return lowerBase("upper") + static_cast<int>(lowerName().size());
}

}  // namespace layerfixture
