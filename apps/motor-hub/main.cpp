// motor-hub: the CAN manager. Owns the CAN interface "can0" with the motor bus, the unified
// camera protocol and the lens-control protocol on it, drives the lens motors from the hand
// unit's sensors and mirrors motors, bus devices and camera state into shared memory.

#include "CanCommunication.h"

int main()
{
    CanCommunication communication;
    if (communication.startCommunication())
        communication.run();
    return 0;
}
