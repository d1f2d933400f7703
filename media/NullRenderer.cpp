/*
 * Detaches the renderer from its player as it is destroyed.
 */
#include "media/NullRenderer.h"

namespace media {

NullRenderer::~NullRenderer()
{
    detachFromPlayer();
}

} // namespace media
