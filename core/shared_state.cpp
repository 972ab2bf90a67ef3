#include "shared_state.h"

namespace vkt
{

SharedState &Shared()
{
    static SharedState state;
    return state;
}

} // namespace vkt
