#!/usr/bin/env python3
"""Renders pages with gui-render and compares them with the PNGs under golden/, allowing a small
difference per colour channel, and the update program's screen drawn by update-render the same
way. HU_UPDATE_GOLDEN=1 writes the references instead (look at every
changed file before committing it); HU_RENDER_OUT=<folder> keeps every render there.

    golden_renders_test.py <gui-render> <update-render>
"""
import concurrent.futures
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngfile import read_png  # noqa: E402

RENDER, UPDATE_RENDER = sys.argv[1:3]
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
TOLERANCE = 8

DEBUG_ROWS = ["DebugIntList[0][0]=Temperature", "DebugIntList[1][0]=-42", "DebugIntList[0][1]=Frames",
              "DebugIntList[1][1]=1234", "DebugIntList[0][2]=abcdefghijklmnopqrstuvwxyz", "DebugIntList[1][2]=7"]

# The focus distance in the main value, a lens at T2.8 and 50 mm below, its ring identified; the
# axes in the soft-key columns the shell gives them.
HOME = ["DisplayMain=1", "DisplayBottomLeft=2", "DisplayBottomRight=3", "CamTStopString=T2.8", "CamTStopFull=2", "CamTStopPart=8",
        "CamTStopPrecision=10", "PreMarkedValueValid=1", "PreMarkedRingAutoDet=1", "CamFocalLength=50",
        "IrisPositionX=0", "ZoomPositionX=80", "FocusPositionX=160"]
# No lens marker or focus bug set, as the settings start (gui-render starts every variable at 0).
HOME += [f"LensMarker{a}Value{n}=-1" for a in ("Focus", "Iris", "Zoom") for n in range(8)]
HOME += [f"FocusBugMarkerValue{n}=-1" for n in range(8)]

# The bars with the three axes in the left, middle and right column, as the shell places them
# for the default assignments, and a camera recording.
BARS = ["IrisPositionX=0", "ZoomPositionX=80", "FocusPositionX=160", "CamState=1", "IrisMotorState=1",
        "ZoomMotorState=1", "FocusMotorState=1"]
# Entering the page brings every level but 4 back to level 1 (or 5): the Function key steps on.
LEVEL2 = ["--event", "Event_ButtonSoftFunctionReleased"]
LEVEL3 = LEVEL2 * 2

# A camera with its recording format, media, supply, lens and exposure settings.
CAMERA = ["CamType=0", "CamIndex=A", "CamSensorMode=S35 3.4K", "CamRecResolution=3424x2202", "CamFootage=5025",
          "CamSupply[1][0]=14.4", "CamSupplyUnit0=0", "CamLensType=2", "LensTableDescriptionLensText=Ultra Prime 50mm",
          "CamRearFilterName=ND 0.6", "CamSpeedAct=25", "CamSpeedListSize=5", "CamShutterAct=180",
          "CamShutterListSize=5", "CamExposureTimeAct=50", "CamExposureIndexAct=800", "CamExposureIndexListSize=5",
          "CamNdFilterAct=1.2", "CamNdFilterListSize=5", "CamWhiteBalanceAct=5600", "CamWhiteBalanceTintAct=-1.5",
          "CamWhiteBalanceListSize=5", "CamUserButtonsNumber=2"]
# Five shutter angles, the third one set, in the opened shutter list.
SHUTTER_LIST = ["CamShutterList.count=5", "CamShutterList[0][0]=45", "CamShutterList[0][1]=90", "CamShutterList[0][2]=172.8",
                "CamShutterList[0][3]=180", "CamShutterList[0][4]=360", "CamShutterSet=2", "EditVariable_Local=26",
                "EditListListIsVisible_Local=1", "--event", "Event_EditListListShow_Internal"]



def lens_table(name, entries):
    """A lens table's rows as gui-render assignments: (flags, position, text, second text)."""
    out = [f"{name}TableActive=1", f"{name}LensTableValueList.count={len(entries)}"]
    for i, (flags, position, text, *second) in enumerate(entries):
        out += [f"{name}LensTableValueList[0][{i}]={flags}", f"{name}LensTableValueList[1][{i}]={position}",
                f"{name}LensTableValueList[3][{i}]={text}", f"{name}LensTableValueList[4][{i}]={second[0] if second else ''}"]
    return out


# The scale columns: a metric and an imperial focus ring, an iris and a zoom ring, every motor
# present with its position a little behind the target, markers of each axis and two focus bugs.
METRIC = lens_table("LensTableFocusMeter", [
    (3, 0, "0.3"), (1, 40, ""), (3, 80, "0.35"), (3, 150, "0.4"), (1, 200, ""), (3, 250, "0.5"), (3, 330, "0.6"),
    (3, 390, "0.7"), (3, 440, "0.8"), (3, 520, "1"), (1, 560, ""), (3, 600, "1.2"), (3, 670, "1.5"), (3, 750, "2"),
    (3, 830, "3"), (3, 900, "5"), (3, 950, "10"), (3, 1000, "inf")])
IMPERIAL = lens_table("LensTableFocusImperial", [
    (3, 0, "1'", ""), (3, 120, "1'", "2\""), (3, 230, "1'", "6\""), (3, 330, "2'", ""), (1, 380, ""), (3, 430, "2'", "6\""),
    (3, 520, "3'", ""), (3, 610, "4'", ""), (3, 700, "5'", ""), (3, 780, "7'", ""), (3, 860, "10'", ""), (3, 930, "20'", ""),
    (3, 1000, "inf", "")])
IRIS = lens_table("LensTableIris", [
    (3, 0, "1.4"), (1, 80, ""), (3, 160, "2"), (1, 240, ""), (3, 320, "2.8"), (1, 410, ""), (3, 500, "4"), (1, 580, ""),
    (3, 660, "5.6"), (1, 750, ""), (3, 830, "8"), (1, 910, ""), (3, 1000, "11")])
ZOOM = lens_table("LensTableZoom", [
    (3, 0, "24"), (1, 100, ""), (3, 200, "35"), (1, 300, ""), (3, 420, "50"), (1, 520, ""), (3, 640, "85"), (1, 760, ""),
    (3, 880, "135"), (3, 1000, "290")])
# Iris on the left and zoom hidden (-80): one axis per column, as the layout places them.
SCALES = (["FocusPositionX=160", "IrisPositionX=0", "ZoomPositionX=-80", "KnobAssignment=1", "DisplayUnit=1"] + METRIC + IMPERIAL
          + IRIS + ZOOM
          + [f"{a}MotorState=1" for a in ("Focus", "Iris", "Zoom")] + [f"{a}MotorActPosValid=1" for a in ("Focus", "Iris", "Zoom")]
          + ["FocusTargetValue=0.45", "FocusActPosNorm=0.43", "IrisTargetValue=0.55", "IrisActPosNorm=0.5",
             "ZoomTargetValue=0.3", "ZoomActPosNorm=0.34", "DofNearValue=0.42", "DofFarValue=0.5",
             "LensMarkerFocusValue0=0.4", "LensMarkerFocusValue2=0.52", "LensMarkerIrisValue1=0.2", "LensMarkerIrisValue4=0.7",
             "LensMarkerZoomValue0=0.1", "LensMarkerZoomValue3=0.6", "FocusBugMarkerValue0=0.47", "FocusBugMarkerValue5=0.37",
             "CtmState=4", "FocusBugDeviceCount=2", "ZvjActiveSource=1", "Zvj1PosNorm=0.44", "Zvj2PosNorm=0.9",
             "RingSectionPosition1=0.49", "RingSectionLabel1Position=0.5", "RingSectionLabel0=0", "RingSectionLabel1=1"]
          + [f"LensMarker{a}Value{n}=-1" for a, ns in (("Focus", (1, 3, 4, 5, 6, 7)), ("Iris", (0, 2, 3, 5, 6, 7)),
                                                         ("Zoom", (1, 2, 4, 5, 6, 7))) for n in ns]
          + [f"FocusBugMarkerValue{n}=-1" for n in (1, 2, 3, 4, 6, 7)]
          + [f"RingSectionLabel{k}Position=-1" for k in (2, 3)])
LIMITS = ["IrisMotorSoftBndActive=1", "IrisMotorSoftBndLowerNorm=0.15", "IrisMotorSoftBndUpperNorm=0.85",
          "ZoomMotorSoftBndActive=1", "ZoomMotorSoftBndLowerNorm=0.1", "ZoomMotorSoftBndUpperNorm=0.7",
          "CinefadeSet=1", "CinefadeValidArea=1", "CinefadeStart=0.6", "CinefadeEnd=0.9"]

# A recording camera with its supply in volts and the media time; the camera's exposure values.
RECORDING = ["CamDataAvailable=1", "CamType=2", "CamState=1", "CamSupplyUnit0=0", "CamSupply[1][0]=14.6", "CamFootage=5025"]
CAMERA_INFO = ["MultiSegmentAssignment=1", "CamNdFilterAct=1.2", "CamExposureTimeValid=0", "CamShutterAct=172.8",
               "CamExposureIndexAct=800", "CamSpeedAct=23.976"]

# (golden name, gui-render arguments)
CASES = [
    # The scale columns: focus at magnifications 8 and 4, the imperial ring's stacked texts,
    # soft limits and the variable-ND band, the distance fade, turned, and in the day style.
    ("home-scales-metric-8", ["--page", "Home_QXW", "--night"] + HOME + SCALES + ["FocusScaleMagnificationValue=8"]),
    ("home-scales-metric-4", ["--page", "Home_QXW", "--night"] + HOME + SCALES + ["FocusScaleMagnificationValue=4"]),
    ("home-scales-imperial", ["--page", "Home_QXW", "--night"] + HOME + SCALES + ["DisplayUnit=2",
                                                                                "FocusScaleMagnificationValue=4"]),
    ("home-scales-limits", ["--page", "Home_QXW", "--night"] + HOME + SCALES + LIMITS + ["FocusScaleMagnificationValue=8"]),
    ("home-scales-zoom", ["--page", "Home_QXW", "--night"] + HOME + SCALES + LIMITS
     + ["IrisPositionX=-1", "ZoomPositionX=0", "ZoomMotorState=2", "FocusScaleMagnificationValue=6", "ForcePadAssignment=3"]),
    ("home-scales-fade", ["--page", "Home_QXW", "--night"] + HOME + SCALES + LIMITS
     + ["FocusScaleMagnificationValue=8", "SliderAssignment=5", "ZvjTargetValue=0.35", "ZvjTypeTop=4", "ZvjTypeBottom=0",
        "OverrideZoomForGui=1"]),
    ("home-scales-rotated", ["--page", "Home_QXW", "--night", "--rotate", "180"] + HOME + SCALES + LIMITS
     + ["GuiRotate=1", "FocusPositionX=0", "IrisPositionX=160", "FocusScaleMagnificationValue=8",
        "KnobReverse=1"]),
    ("home-scales-wide-iris-day", ["--page", "Home_QXW"] + HOME + SCALES + LIMITS
     + ["IrisPositionX=160", "ZoomPositionX=0", "KnobAssignment=2", "OverrideIrisForGui=2", "FocusScaleMagnificationValue=8"]),
    ("overlay-message-error", ["--page", "global_OverlayMessage", "--message", "9"]),
    ("overlay-message-warning", ["--page", "global_OverlayMessage", "--message", "6", "--night"]),
    ("overlay-message-info", ["--page", "global_OverlayMessage", "--message", "10"]),
    ("debug", ["--page", "Debug", "CamState=1", "HostUpdateFileListSize=2"] + DEBUG_ROWS),
    ("debug-night", ["--page", "Debug", "--night", "CamState=5"] + DEBUG_ROWS),
    ("debug-rotated", ["--page", "Debug", "--rotate", "180", "CamState=6"] + DEBUG_ROWS),
    # The overlay editors as the shell opens them, over the home page, with the camera-state lines.
    ("overlay-picker-language", ["--page", "Home_QXW", "--overlays", "--night", "CamState=1", "EditVariable_Local=53",
                                 "EditEnumIsVisible_Local=1", "--event", "Event_EditEnumShow_Internal"]),
    ("overlay-picker-unit-day", ["--page", "Home_QXW", "--overlays", "CamState=0", "EditVariable_Local=28",
                                 "EditEnumIsVisible_Local=1", "--event", "Event_EditEnumShow_Internal"]),
    ("overlay-wheel-channel", ["--page", "Home_QXW", "--overlays", "--night", "CamState=6", "RadioChannelMax=15",
                               "RadioChannel=3", "EditVariable_Local=1", "EditIntegerListIsVisible_Local=1",
                               "--event", "Event_EditIntegerListShow_Internal"]),
    ("overlay-wheel-channel-day", ["--page", "Home_QXW", "--overlays", "CamState=4", "RadioChannelMax=15",
                                   "RadioChannel=3", "EditVariable_Local=1", "EditIntegerListIsVisible_Local=1",
                                   "--event", "Event_EditIntegerListShow_Internal"]),
    # The keyboard as the shell opens it: the letters in both styles, the symbols (two mode steps,
    # the page's own title showing through), the serial number judged invalid, the ring name. The
    # code is the GUI entry's position: 69 is MakeDirectory (70), 92 RingNameSave, 93 RingFileSave.
    ("overlay-keyboard-night", ["--page", "Home_QXW", "--overlays", "--night", "CamState=1", "EditVariable_Local=93",
                                "RingProgrammingFileName=Studio_B", "EditOverlayIsVisible_Local=1",
                                "--event", "Event_EditOverlayShow_Internal"]),
    ("overlay-keyboard-day", ["--page", "Home_QXW", "--overlays", "CamState=0", "EditVariable_Local=69",
                              "FileBrowserOperationArgument=Clips", "EditOverlayIsVisible_Local=1",
                              "--event", "Event_EditOverlayShow_Internal"]),
    ("overlay-keyboard-symbols", ["--page", "Home_QXW", "--overlays", "--night", "CamState=6", "EditVariable_Local=63",
                                  "LensFileSave=Zoom 24-290", "EditOverlayIsVisible_Local=1",
                                  "--event", "Event_EditOverlayShow_Internal", "--event", "Event_ButtonSoftLMPressed",
                                  "--event", "Event_ButtonSoftLMPressed"]),
    ("overlay-keyboard-serial", ["--page", "Home_QXW", "--overlays", "--night", "CamState=4", "EditVariable_Local=34",
                                 "LensProgrammingSerialNumber=0042 17", "LensProgrammingSerialNumberValid=0",
                                 "EditOverlayIsVisible_Local=1", "--event", "Event_EditOverlayShow_Internal"]),
    ("overlay-keyboard-ring-name", ["--page", "Home_QXW", "--overlays", "--night", "CamState=0", "EditVariable_Local=92",
                                    "RingProgrammingRingName=CK", "EditOverlayIsVisible_Local=1",
                                    "--event", "Event_EditOverlayShow_Internal"]),
    # The camera value lists and the key-pad editors, as the shell opens them over the home page.
    ("overlay-list-shutter", ["--page", "Home_QXW", "--overlays", "--night", "CamState=1"] + SHUTTER_LIST),
    ("overlay-list-shutter-day", ["--page", "Home_QXW", "--overlays", "CamState=0"] + SHUTTER_LIST),
    ("overlay-list-speed-high", ["--page", "Home_QXW", "--overlays", "--night", "CamState=6", "CamSpeedList.count=4",
                                 "CamSpeedList[0][0]=100", "CamSpeedList[0][1]=119.88", "CamSpeedList[0][2]=120",
                                 "CamSpeedList[0][3]=150", "CamSpeedSet=1", "CamHighSpeedModeSupport=1",
                                 "HighSpeedModeShow=1", "CamHighSpeedModeAct=1", "EditVariable_Local=29",
                                 "EditListListIsVisible_Local=1", "--event", "Event_EditListListShow_Internal"]),
    ("overlay-pad-integer-invalid", ["--page", "Home_QXW", "--overlays", "--night", "CamState=0", "CamType=16",
                                     "EditVariable_Local=37", "EditOverlayIntegerIsVisible_Local=1",
                                     "--event", "Event_EditOverlayIntegerShow_Internal",
                                     "--event", "Event_SelectCurrentEvent"]),
    ("overlay-pad-focal-length", ["--page", "Home_QXW", "--overlays", "--night", "CamState=4", "ManualFocalLength=50",
                                  "ForcePadAssignment=3", "EditVariable_Local=50", "EditOverlayFloatIsVisible_Local=1",
                                  "--event", "Event_EditOverlayFloatShow_Internal"]),
    # The list pages of the home screens in both styles: values, dashes and disabled rows.
    ("lens-night", ["--page", "Home_Lens", "--night", "CamState=1", "ManualTStop=2.8", "ManualTStopString=T2.8",
                    "ManualFocalLength=50", "CircleofConfusion=0.025", "DisplayUnit=1", "GlobalUnitEnabled=1",
                    "CamLensType=3"]),
    ("lens-day", ["--page", "Home_Lens", "CamState=0", "CamTStopString=T4", "CamFocalLength=35", "ManualFocalLength=135",
                  "CamDiopterPresent=1", "DisplayUnit=2"]),
    ("radio-night-no-region", ["--page", "Home_Radio", "--night", "CamState=6", "RadioRegion=20", "ModemType=1",
                               "RadioChannel=5"]),
    ("radio-day", ["--page", "Home_Radio", "CamState=4", "RadioRegion=4", "ModemType=1", "RadioPower=1",
                   "RadioChannel=12"]),
    ("calibrate-night", ["--page", "Home_Calibrate", "--night", "CamState=1", "AnyMotorCalSkippable=1",
                         "LensFileTransferCalibrate=1", "AutoSkipCal=0", "FocusMotorConnectState=1",
                         "IrisMotorConnectState=2", "ZoomMotorConnectState=0", "AUXMotorConnectState=0"]),
    ("calibrate-day", ["--page", "Home_Calibrate", "CamState=8", "AnyMotorCalSkippable=0", "AutoSkipCal=1",
                       "FocusMotorConnectState=1", "IrisMotorConnectState=1", "ZoomMotorConnectState=1",
                       "AUXMotorConnectState=1", "AUXMotorManualCalibrationPossible=1"]),
    # The camera page: a ProRes badge over the codec's tail, the raw badge, live information in place of
    # the codec while recording (rows disabled), day style.
    ("camera-prores-night", ["--page", "Home_Camera", "--night"] + CAMERA + ["CamState=0",
                                                                             "CamMediaCodec=Apple ProRes 4444 XQ",
                                                                             "CamRearFilterType=2"]),
    ("camera-raw-night", ["--page", "Home_Camera", "--night"] + CAMERA + ["CamState=6", "CamMediaCodec=KOVARAW",
                                                                          "CamHighSpeedModeAct=1",
                                                                          "CamExposureTimeValid=1", "CamNdFilterAct=0"]),
    ("camera-live-day", ["--page", "Home_Camera"] + CAMERA + ["CamState=1", "CamLiveCamInfoList[0][0]=ISO:800",
                                                              "CamSupplyUnit0=1", "CamNdFilterAct=25.5"]),
    # The main page with its columns still empty: each main value, the lower cells, the markers
    # and the calibration row.
    ("home-metric-night", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5",
                                                           "PreMarkedRingString=Cooke S4"]),
    ("home-infinity-day", ["--page", "Home_QXW"] + HOME + ["CamFocusDistanceMeter=-2", "DisplayMainCutOut=2"]),
    ("home-imperial-rotated", ["--page", "Home_QXW"] + HOME + ["--night", "--rotate", "180", "GuiRotate=1",
                                                               "IrisPositionX=160", "FocusPositionX=0",
                                                               "DisplayUnit=2", "CamFocusDistanceFeet=12",
                                                               "CamFocusDistanceInch=6", "DisplayMainCutOut=1"]),
    ("home-tstop", ["--page", "Home_QXW"] + HOME + ["--night", "DisplayMain=2", "DisplayBottomLeft=1",
                                                    "CamFocusDistanceMeter=12.5"]),
    ("home-focal-zoom-range", ["--page", "Home_QXW"] + HOME + ["--night", "DisplayMain=3", "CamFocalLength=135",
                                                               "DisplayBottomLeft=1", "CamFocusDistanceMeter=0.8",
                                                               "LensTableZoomTableActive=1", "LensZoomMinValue=24",
                                                               "LensZoomMaxValue=290"]),
    ("home-calibration", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=3.2",
                                                          "IrisMotorCalRequest=1", "ZoomMotorCalRequest=1",
                                                          "FocusMotorCalActive=1", "FocusCalFlash=1"]),
    ("home-simple", ["--page", "Home_QXW"] + HOME + ["--simple", "--night", "CamFocusDistanceMeter=1.25"]),
    # The key bars: every level of the normal screen, levels 4 and 5 of the simple one, an
    # overridden axis, the Cal skip bar by night and day, the offset cell dead, and turned over.
    ("bars-level1", ["--page", "Home_QXW"] + BARS + ["--night", "FuncQXW=0", "LensMarkerZoomNearMark=1", "KnobLock=1",
                                                     "IrisMotorState=3", "ZoomMotorState=5"]),
    ("bars-level2", ["--page", "Home_QXW"] + BARS + ["--night", "KnobLock=1", "ZoomTableHidden=1"] + LEVEL2),
    ("bars-level3", ["--page", "Home_QXW"] + BARS + ["--night", "IrisMotorSoftBndActive=1",
                                                     "SetMotorLimitZoom=1", "ZoomMotorLimitFlash=1", "FocusOffsetPressed=1",
                                                     "FocusOffsetFlash=1"] + LEVEL3),
    ("bars-level4", ["--page", "Home_QXW"] + BARS + ["--night", "FuncQXW=3", "UserButton5_Name=Zap"]),
    ("bars-simple-level4", ["--page", "Home_QXW"] + BARS + ["--simple", "--night", "FuncQXW=3"]),
    ("bars-simple-level5", ["--page", "Home_QXW"] + BARS + ["--simple", "--night", "FuncQXW=4", "SingleAxisAssignment=1",
                                                            "KnobLock=1", "FocusMotorSoftBndActive=1"]),
    ("bars-override", ["--page", "Home_QXW"] + BARS + ["--night", "FuncQXW=0", "OverrideZoomForGui=1",
                                                       "OverrideFocusForGui=2"]),
    ("bars-cal-skip-night", ["--page", "Home_QXW"] + BARS + ["--night", "AnyMotorCalSkippable=1"]),
    ("bars-cal-skip-day", ["--page", "Home_QXW"] + BARS + ["AnyMotorCalSkippable=1"]),
    ("bars-offset-disabled", ["--page", "Home_QXW"] + BARS + ["--night", "CamLensType=2"] + LEVEL3),
    ("bars-rotated", ["--page", "Home_QXW"] + BARS + ["--night", "--rotate", "180", "GuiRotate=1", "FuncQXW=0",
                                                      "FocusPositionX=0", "ZoomPositionX=80", "IrisPositionX=160"]),
    # The centre column's upper rows: radio, power, camera, media and the sensor box's readouts.
    ("home-upper-rows-metric", ["--page", "Home_QXW"] + HOME + RECORDING + [
        "--night", "CamFocusDistanceMeter=2.5", "RadioState=6", "RadioLinkQuality=3", "RadioChannel=12", "UsbState=1",
        "PowerState=1", "BattPercent=76", "ZvjSource=1", "ZvjActiveSource=1", "ZvjType1=0", "FocusBugLimitsIcon=1",
        "DisplayAboveMain=6", "CtmState=4", "CtmDistanceMeter=3.42"]),
    ("home-upper-rows-feet-day", ["--page", "Home_QXW"] + HOME + RECORDING + [
        "CamFocusDistanceMeter=2.5", "RadioState=3", "RadioAnimTimerCount=2", "PowerState=2", "VoltageBattery=7.7",
        "BluetoothAdapterAvailable=1", "BluetoothPower=1", "ButtonsLocked=1", "CamState=0", "EndSlateModeActive=1",
        "CamSupplyUnit0=2", "CamSupply[1][0]=95", "CamFootage=90061", "ZvjSource=1", "ZvjActiveSource=2",
        "ZvjType2=2", "DisplayAboveMain=7", "DisplayUnit=2", "FocusBugDistance1State=4", "FocusBugDistance1Feet=12",
        "FocusBugDistance1Inch=7", "CamFocusDistanceFeet=8", "CamFocusDistanceInch=2"]),
    ("home-upper-rows-filter", ["--page", "Home_QXW"] + HOME + [
        "--night", "CamFocusDistanceMeter=2.5", "RadioState=7", "RadioChannel=3", "PowerState=3", "ZvjSource=1",
        "ZvjActiveSource=1", "ZvjType1=0", "DisplayAboveMain=9", "CinefadeMode=1", "CinefadeActVal=1.8",
        "CinefadeMotorSoftBndActive=1"]),
    # The multi-segment cell in each of its contents and in three colours, and its hint.
    ("home-cell-aux", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5", "MultiSegmentAssignment=2",
                                                       "AuxTargetValue=0.6", "AuxDisplayValue=60"]),
    ("home-cell-camera-yellow", ["--page", "Home_QXW"] + HOME + CAMERA_INFO + ["--night", "CamFocusDistanceMeter=2.5",
                                                                               "MultisegmentColor=4"]),
    ("home-cell-camera-blue", ["--page", "Home_QXW"] + HOME + CAMERA_INFO + [
        "--night", "CamFocusDistanceMeter=2.5", "MultisegmentColor=7", "CamExposureTimeValid=1", "CamExposureTimeAct=50",
        "CamNdFilterAct=0"]),
    ("home-cell-distance", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5", "MultiSegmentAssignment=3",
                                                            "DisplayBelowMain=6", "ZvjActiveSource=1", "CtmState=4",
                                                            "CtmDistanceMeter=1.234"]),
    ("home-cell-second-bug-feet", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5", "DisplayUnit=2",
                                                                   "CamFocusDistanceFeet=8", "MultiSegmentAssignment=3",
                                                                   "DisplayBelowMain=8", "FocusBugDistance2Feet=14",
                                                                   "FocusBugDistance2Inch=3"]),
    ("home-cell-clock-red", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5", "MultisegmentColor=2",
                                                             "MultiSegmentAssignment=5", "ClockFormat=0", "DateHour12=9",
                                                             "DateMinute=5", "ClockAmPm=1"]),
    ("home-cell-timer-zero", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5",
                                                              "MultiSegmentAssignment=6", "TimerFunction=0"]),
    ("home-cell-stopwatch", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5",
                                                             "MultiSegmentAssignment=6", "TimerFunction=1",
                                                             "TimerCurrentValue=65"]),
    ("home-cell-cinefade", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5",
                                                            "MultiSegmentAssignment=4", "DisplayBelowMain=9",
                                                            "CinefadeMode=0", "CinefadeActVal=90"]),
    ("home-cell-hint-day", ["--page", "Home_QXW"] + HOME + ["CamFocusDistanceMeter=2.5", "MultiSegmentInfo=1"]),
    # The symbol pop-up as the shell shows it (SymbolPopup_Local holds the entry's position).
    ("overlay-symbol-locked", ["--page", "Home_QXW", "--overlays", "--night", "SymbolPopup_Local=1", "ButtonsLocked=1",
                               "PopupSymbolIsVisible_Local=1", "--event", "Event_PopupSymbolShow_Internal"]),
    ("overlay-symbol-unlocked", ["--page", "Home_QXW", "--overlays", "--night", "SymbolPopup_Local=1", "ButtonsLocked=0",
                                 "PopupSymbolIsVisible_Local=1", "--event", "Event_PopupSymbolShow_Internal"]),
    ("overlay-symbol-wide", ["--page", "Home_QXW", "--overlays", "--night", "SymbolPopup_Local=16",
                             "PopupSymbolIsVisible_Local=1", "--event", "Event_PopupSymbolShow_Internal"]),
    ("overlay-symbol-logexport", ["--page", "Home_QXW", "--overlays", "--night", "SymbolPopup_Local=4", "ExportLogFiles=1",
                                  "ExportLogFilesProgress=42", "PopupSymbolIsVisible_Local=1",
                                  "--event", "Event_PopupSymbolShow_Internal"]),
    ("overlay-error-warning", ["--page", "Home_QXW", "--overlays", "--night", "FileNotFound=1",
                               "EditErrorIsVisible_Local=1", "--event", "Event_EditErrorShow_Internal"]),
    ("overlay-error-new-motor", ["--page", "Home_QXW", "--overlays", "--night", "NewMotorConnected=1",
                                 "FocusMotorState=4", "EditErrorIsVisible_Local=1", "--event", "Event_EditErrorShow_Internal"]),
    ("overlay-error-update", ["--page", "Home_QXW", "--overlays", "--night", "VLinkUpdateStart=1", "VLinkUpdateState=13",
                              "VLinkUpdateProgress=42", "VLinkUpdateFileName=client.xjq", "EditErrorIsVisible_Local=1",
                              "--event", "Event_EditErrorShow_Internal"]),
    ("overlay-power-off", ["--page", "Home_QXW", "--overlays", "--night", "PowerHoldIsVisible_Local=1",
                           "PowerHoldTimer_Local=2"]),
    ("overlay-nudge", ["--page", "Home_QXW", "--overlays", "--night", "PowerHoldIsVisible_Local=1",
                       "PowerHoldTimer_Local=1", "PopupNudgeIsVisible_Local=1"]),
]

# The menu frame: the main menu with and without its accessories, scrolled to its last entry, and a
# menu of every row kind and the enumeration edit page, in both styles and every state-line colour.
DOWN7 = ["--event", "Event_JoystickDown"] * 7
SAMPLE = ["KnobAssignment=1", "FocusTorque=3", "--event", "Event_JoystickDown"]
CASES += [
    ("menu-root-night", ["--page", "Menu_Root", "--night", "CamState=0", "CinefadeAvailable=1", "ZvjSource=1"]),
    ("menu-root-day", ["--page", "Menu_Root", "CamState=1"]),
    ("menu-root-scrolled", ["--page", "Menu_Root", "--night", "CamState=7", "ZvjSource=2"] + DOWN7),
    ("menu-rows-night", ["--page", "Menu_Frame_Sample", "--night", "CamState=6", "KnobReverse=1"] + SAMPLE),
    ("menu-rows-day", ["--page", "Menu_Frame_Sample", "CamState=8", "KnobReverse=0"] + SAMPLE),
    ("menu-rows-day-ticked", ["--page", "Menu_Frame_Sample", "CamState=5", "KnobReverse=1", "KnobAssignment=2",
                              "FocusTorque=1"]),
    ("menu-edit-night", ["--page", "Menu_Frame_Sample_Teeth", "--night", "CamState=4", "FocusMotorTeeth=2"]),
    ("menu-edit-day", ["--page", "Menu_Frame_Sample_Teeth", "CamState=4", "FocusMotorTeeth=1"]),
]
# The lens programming wizard's steps: the brand list on a recalled brand, the calibration while the
# motors calibrate, the text steps bare and (by night: the overlay's own day look is its own) under the
# quit question and the serial-number editor, the focal length on 50 mm, the units, the
# motor teeth with one motor finding its teeth itself, another set by hand and none on the third,
# and the axis step of a zoom lens asking for the file name.
WIZARD = "lens_file_programming_Lens_Programming_"
MOTORS = ["FocusMotorConnectState=2", "FocusMotorGearTeethAuto=1", "FocusMotorGearTeethAct=40",
          "IrisMotorConnectState=1", "IrisMotorGearTeethAuto=0", "IrisGearTeethSet=60", "ZoomMotorConnectState=0"]
CASES += [
    ("lens-wizard-brand-night", ["--page", WIZARD + "2_Select_Brand", "--night", "CamState=0", "LensProgrammingBrand=3"]),
    ("lens-wizard-brand-day", ["--page", WIZARD + "2_Select_Brand", "CamState=1", "LensProgrammingBrand=11"]),
    ("lens-wizard-calibrate-night", ["--page", WIZARD + "1_Calibrate", "--night", "CamState=6", "AnyMotorCalActive=1"]),
    ("lens-wizard-calibrate-day", ["--page", WIZARD + "1_Calibrate", "CamState=0", "AllMotorsCalSkippable=1"]),
    ("lens-wizard-type-day", ["--page", WIZARD + "3_Enter_Type", "CamState=6"]),
    ("lens-wizard-type-night", ["--page", WIZARD + "3_Enter_Type", "--overlays", "--night", "CamState=0",
                                "LensProgrammingCancelConfirmation=1", "EditErrorIsVisible_Local=1",
                                "--event", "Event_EditErrorShow_Internal"]),
    ("lens-wizard-serial-night", ["--page", WIZARD + "5_Enter_S_N", "--overlays", "--night", "CamState=8", "EditVariable_Local=34",
                                "EditOverlayIsVisible_Local=1", "LensProgrammingSerialNumber=1234",
                                "LensProgrammingSerialNumberValid=1", "--event", "Event_EditOverlayShow_Internal"]),
    ("lens-wizard-focal-night", ["--page", WIZARD + "4_Focal_Length", "--night", "CamState=4", "LensProgrammingFocalLength=22"]),
    ("lens-wizard-focal-day", ["--page", WIZARD + "4_Focal_Length", "CamState=0", "LensProgrammingFocalLength=0"]),
    ("lens-wizard-unit-night", ["--page", WIZARD + "6_Select_Unit", "--night", "CamState=1"]),
    ("lens-wizard-unit-day", ["--page", WIZARD + "6_Select_Unit", "CamState=0", "--event", "Event_JoystickDown"]),
    ("lens-wizard-teeth-night", ["--page", WIZARD + "6_5_Motor_Teeth", "--night", "CamState=0"] + MOTORS),
    ("lens-wizard-teeth-day", ["--page", WIZARD + "6_5_Motor_Teeth", "CamState=0", "LensProgrammingFocalLength=5"] + MOTORS),
    ("lens-wizard-axis-night", ["--page", WIZARD + "7_Program_Axis", "--night", "CamState=0"] + MOTORS),
    ("lens-wizard-axis-day", ["--page", WIZARD + "7_Program_Axis", "CamState=0", "CamLensType=6",
                              "--event", "Event_ButtonSoftLMPressed"] + MOTORS),
]
# The scale programming steps with a table of several points, as the lens manager answers the
# entry: the focus scale in metres by night adding a mark, in feet and inches by day setting close
# focus without an engraved number, at infinity, and turned in the move mode on an invalid mark
# with both marks showing.
PROGRAMMING = ["LensProgrammingValueVisible=1", "LensProgrammingIncrementPossible=1"]
FOCUS_PROGRAMMING = (METRIC + IMPERIAL + PROGRAMMING
                     + ["FocusActPosNorm=0.45", "FocusScaleMagnificationMin=1", "FocusScaleMagnificationMax=8",
                        "FocusScaleMagnificationValue=3"])
CASES += [
    ("lens-focus-metric-night", ["--page", WIZARD + "7_Program_Focus", "--night", "CamState=0", "LensProgrammingUnit=0",
                                 "--entered", "LensProgrammingAxisStage=3", "LensProgrammingValueMeter=1.5"]
     + FOCUS_PROGRAMMING),
    ("lens-focus-imperial-day", ["--page", WIZARD + "7_Program_Focus", "CamState=1", "LensProgrammingUnit=1",
                                 "--entered", "LensProgrammingAxisStage=2", "--entered", "LensProgrammingValueEngraved=0",
                                 "LensProgrammingValueFeet=4", "LensProgrammingValueInch=6"] + FOCUS_PROGRAMMING),
    ("lens-focus-infinity-night", ["--page", WIZARD + "7_Program_Focus", "--night", "CamState=6", "LensProgrammingUnit=0"]
     + FOCUS_PROGRAMMING),
    ("lens-focus-rotated", ["--page", WIZARD + "7_Program_Focus", "--night", "--rotate", "180", "GuiRotate=1", "CamState=0",
                            "LensProgrammingUnit=0", "--entered", "LensProgrammingTextType_Local=1", "--entered",
                            "LensProgrammingAxisStage=4", "LensEditingMoveActive=1", "LensEditingMoveFlash=1",
                            "LensEditingScaleOffset=1", "LensEditingScaleOffsetFlash=1", "LensFileInvalidMark=1",
                            "LensProgrammingValueMeter=12.5"] + FOCUS_PROGRAMMING),
    # The iris step on a stop and on the closed iris by day, the zoom step reversed and turned.
    ("lens-iris-night", ["--page", WIZARD + "7_Program_Iris", "--night", "CamState=0", "--entered", "LensProgrammingAxisStage=3",
                         "LensProgrammingValueIris=2.8", "IrisActPosNorm=0.4"] + PROGRAMMING + IRIS),
    ("lens-iris-closed-day", ["--page", WIZARD + "7_Program_Iris", "CamState=1", "LensProgrammingValueIris=128",
                              "IrisActPosNorm=0.9"] + PROGRAMMING + IRIS),
    ("lens-zoom-night", ["--page", WIZARD + "7_Program_Zoom", "--night", "--entered", "LensProgrammingAxisStage=3",
                         "LensProgrammingValueZoom=50", "ZoomActPosNorm=0.42", "ZoomTableInverted_GuiLocal=1"] + PROGRAMMING + ZOOM),
    ("lens-zoom-rotated", ["--page", WIZARD + "7_Program_Zoom", "--night", "--rotate", "180", "GuiRotate=1",
                           "LensProgrammingValueZoom=24", "ZoomActPosNorm=0.0", "LensFileInvalidMark=1"] + PROGRAMMING + ZOOM),
]
# The update program's screen: an update under way, its success with the updater's message,
# its failure, and the power-off pop-up counting down above each.
UPDATE_RUNNING = ["UpdateDeviceName=Jq-6-0042", "SystemUpdateState=1", "UpdateProgress=40", "UpdateStep=2",
                  "UpdateStepCount=3"]
UPDATE_SUCCESS = UPDATE_RUNNING + ["SystemUpdateState=SUCCESS", "UpdateProgress=100", "UpdateMessage=Update applied"]
UPDATE_FAILURE = UPDATE_RUNNING + ["SystemUpdateState=FAILURE", "UpdateMessage=Image signature could not be verified, "
                                   "the update was not applied"]
POWER_HOLD = ["--overlays", "PowerHoldIsVisible_Local=1"]
UPDATE_CASES = [
    ("update-waiting", ["UpdateDeviceName=Jq-6-0042"]),
    ("update-running", UPDATE_RUNNING),
    ("update-success", UPDATE_SUCCESS),
    ("update-failure", UPDATE_FAILURE),
    ("update-overlay-running", UPDATE_RUNNING + POWER_HOLD + ["PowerHoldTimer_Local=3"]),
    ("update-overlay-success", UPDATE_SUCCESS + POWER_HOLD + ["PowerHoldTimer_Local=2"]),
    ("update-overlay-failure", UPDATE_FAILURE + POWER_HOLD + ["PowerHoldTimer_Local=1"]),
]
# (render program, golden name, its arguments)
RENDERS = [(RENDER, *case) for case in CASES] + [(UPDATE_RENDER, *case) for case in UPDATE_CASES]


def luminance(argb):
    """Relative luminance of an sRGB colour."""
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (argb >> 16) & 255, (argb >> 8) & 255, argb & 255
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(foreground, background):
    """The contrast ratio of a pen over what lies behind it; a translucent pen is mixed in first."""
    alpha = (foreground >> 24) / 255
    mixed = 0
    for shift in (16, 8, 0):
        f, b = (foreground >> shift) & 255, (background >> shift) & 255
        mixed |= round(f * alpha + b * (1 - alpha)) << shift
    lighter, darker = sorted((luminance(mixed), luminance(background)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


# The least contrast of any text with what lies behind it, in the day style.
DAY_CONTRAST = 4.5


class GoldenRenders(unittest.TestCase):
    def test_every_text_of_every_day_render_contrasts_with_its_background(self):
        def without_rotation(args):
            out, skip = [], False
            for a in args:
                if skip:
                    skip = False
                elif a == "--rotate":
                    skip = True
                else:
                    out.append(a)
            return out

        day = [(name, without_rotation(args)) for name, args in CASES if "--night" not in args]
        with tempfile.TemporaryDirectory() as tmp:
            def render(case):
                name, args = case
                texts = os.path.join(tmp, name + ".txt")
                done = subprocess.run([RENDER, "--out", os.path.join(tmp, name + ".png"), "--texts", texts] + args,
                                      capture_output=True, text=True)
                return texts, done

            with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
                results = list(pool.map(render, day))
            for (name, _), (texts, done) in zip(day, results):
                with self.subTest(name=name):
                    self.assertEqual(done.returncode, 0, done.stderr)
                    faint = []
                    with open(texts) as f:
                        for line in f:
                            x, y, w, h, fg, bg = line.split()
                            ratio = contrast(int(fg, 16), int(bg, 16))
                            # A transparent pen draws nothing (an editor that only holds a value).
                            if int(fg, 16) >> 24 and ratio < DAY_CONTRAST:
                                faint.append("%s %s %sx%s: %s on %s (%.2f)" % (x, y, w, h, fg, bg, ratio))
                    self.assertEqual(faint, [], name)


    def test_pages_look_as_their_references(self):
        update = os.environ.get("HU_UPDATE_GOLDEN") == "1"
        keep = os.environ.get("HU_RENDER_OUT")
        with tempfile.TemporaryDirectory() as tmp:
            def render(case):
                program, name, args = case
                out = os.path.join(tmp, name + ".png")
                return out, subprocess.run([program, "--out", out] + args, capture_output=True, text=True)

            # The renders are independent processes: a few at a time.
            with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
                results = list(pool.map(render, RENDERS))
            for (_, name, _), (out, result) in zip(RENDERS, results):
                with self.subTest(name=name):
                    self.assertEqual(result.returncode, 0, result.stderr)
                    if keep:
                        shutil.copy(out, os.path.join(keep, name + ".png"))
                    golden = os.path.join(GOLDEN, name + ".png")
                    if update:
                        shutil.copy(out, golden)
                        continue
                    if filecmp.cmp(out, golden, shallow=False):
                        continue
                    w, h, got = read_png(out)
                    gw, gh, want = read_png(golden)
                    self.assertEqual((w, h), (gw, gh))
                    worst, where = 0, None
                    for y in range(h):
                        if got[y] == want[y]:
                            continue
                        for i, (p, q) in enumerate(zip(got[y], want[y])):
                            if abs(p - q) > worst:
                                worst, where = abs(p - q), (i // 3, y)
                    self.assertLessEqual(worst, TOLERANCE, f"{name}: a channel differs by {worst} at {where}")

    def test_a_list_whose_rows_do_not_fit_shows_its_scroll_indicator(self):
        # The indicator: a white thumb in the two columns at the list's right edge, from its top.
        with tempfile.TemporaryDirectory() as tmp:
            for page, scrolls in (("Home_Lens", True), ("Home_Radio", False)):
                out = os.path.join(tmp, page + ".png")
                result = subprocess.run([RENDER, "--out", out, "--page", page, "--night"], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                _, _, rows = read_png(out)
                edge = [tuple(rows[y][238 * 3:240 * 3]) for y in range(34, 352)]
                white = [y for y, p in enumerate(edge) if p == (255,) * 6]
                if scrolls:
                    self.assertTrue(white and white[0] == 0, page)
                    self.assertLess(len(white), 318, page)
                else:
                    self.assertEqual(white, [], page)

    def test_disabled_rows_keep_their_lines_and_right_captions_keep_off_the_edge(self):
        # (arguments, area [x0, y0, x1, y1), the one colour the area holds)
        cases = [
            # The line under the disabled diopter row, by night and by day (the scroll indicator right of it).
            (["--page", "Home_Lens", "--night", "CamDiopterPresent=1"], (0, 216, 236, 217), (0x28, 0x28, 0x28)),
            (["--page", "Home_Lens", "CamDiopterPresent=1"], (0, 216, 236, 217), (0xde, 0xde, 0xde)),
            # The message box's right-hand caption leaves the last four columns to the key bar.
            (["--page", "global_OverlayMessage", "--message", "10"], (236, 351, 240, 400), (255, 255, 255)),
            (["--page", "global_OverlayMessage", "--message", "6", "--night"], (236, 351, 240, 400), (0, 0, 0)),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "x.png")
            for args, (x0, y0, x1, y1), colour in cases:
                with self.subTest(args=args):
                    result = subprocess.run([RENDER, "--out", out] + args, capture_output=True, text=True)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    _, _, rows = read_png(out)
                    seen = {tuple(rows[y][3 * x:3 * x + 3]) for y in range(y0, y1) for x in range(x0, x1)}
                    self.assertEqual(seen, {colour})

    def test_unknown_pages_and_values_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "x.png")
            for program, args, words in [
                    (RENDER, ["--page", "Menu_Nowhere"], "no page Menu_Nowhere"),
                    (RENDER, ["--page", "Debug", "NoSuchVariable=1"], "no GUI variable NoSuchVariable"),
                    (RENDER, ["--page", "Debug", "CamState=Sideways"], "no entry"),
                    (RENDER, ["--page", "Debug", "--event", "Event_Nowhere"], "no GUI event Event_Nowhere"),
                    # The update screen knows only its own variables, entries and limits.
                    (UPDATE_RENDER, ["CamState=1"], "no GUI variable CamState"),
                    (UPDATE_RENDER, ["SystemUpdateState=Sideways"], "no entry"),
                    (UPDATE_RENDER, ["UpdateProgress=101"], "refused 101"),
                    (UPDATE_RENDER, ["--event", "Event_PowerOn"], "no GUI event Event_PowerOn")]:
                result = subprocess.run([program, "--out", out] + args, capture_output=True, text=True)
                self.assertEqual(result.returncode, 1, args)
                self.assertIn(words, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
