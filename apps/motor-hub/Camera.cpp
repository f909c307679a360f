#include "Camera.h"

Camera::Camera(UnifiedProtocol& unified, QmtProtocol& qmt)
    : m_unified(&unified)
    , m_qmt(&qmt)
{
}

bool Camera::handleEvent(int)
{
    return false;
}

void Camera::clearLensData()
{
}
