#pragma once

// The distance-measuring device on the motor bus, linked to the distance variables: its fields
// polled every 200 ms, the ZVJ and focus demands fed to two bus channels, and the GUI's
// setting requests sent to it as commands.

class FocusbugBridge {
public:
    FocusbugBridge();

    void publishChannels();
    void poll();
    void disconnect();
    void handleEvent(int eventId);
    void setCtmDistance(float metres);

    int channelA { -1 };
    int channelB { -1 };
};
