#!/usr/bin/env python3
"""Renders pages with gui-render and compares them with the PNGs under golden/, allowing a small
difference per colour channel, and the update program's screen drawn by update-render the same
way. HU_UPDATE_GOLDEN=1 writes the references instead (look at every
changed file before committing it); HU_RENDER_OUT=<folder> keeps every render there.

    golden_renders_test.py <gui-render> <update-render>
"""
import concurrent.futures
import filecmp
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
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
    # Without the camera's values the manual stop and focal length show, dark on the day's light cells.
    ("home-manual-values-day", ["--page", "Home_QXW", "CamState=0"] + HOME
     + ["CamTStopString=", "CamFocalLength=0", "ManualTStop=2.8", "ManualTStopString=T2.8", "ManualTStopFull=2",
        "ManualTStopPart=8", "ManualTStopPrecision=10", "ManualFocalLength=35"]),
    # A motor's position without a lens table by day: the pointer stands on the column's black ground.
    ("home-motor-without-lens-day", ["--page", "Home_QXW", "CamState=0"] + HOME
     + ["IrisMotorState=2", "IrisMotorActPosValid=1", "IrisActPosNorm=0.5"]),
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
    ("overlay-keyboard-ring-name-day", ["--page", "Home_QXW", "--overlays", "CamState=1", "EditVariable_Local=92",
                                        "RingProgrammingRingName=CK", "EditOverlayIsVisible_Local=1",
                                        "--event", "Event_EditOverlayShow_Internal"]),
    ("overlay-keyboard-serial-day", ["--page", "Home_QXW", "--overlays", "CamState=0", "EditVariable_Local=34",
                                     "LensProgrammingSerialNumber=0042 17", "LensProgrammingSerialNumberValid=0",
                                     "EditOverlayIsVisible_Local=1", "--event", "Event_EditOverlayShow_Internal"]),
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
    ("overlay-pad-focal-length-day", ["--page", "Home_QXW", "--overlays", "CamState=0", "ManualFocalLength=50",
                                      "ForcePadAssignment=3", "EditVariable_Local=50", "EditOverlayFloatIsVisible_Local=1",
                                      "--event", "Event_EditOverlayFloatShow_Internal"]),
    ("overlay-pad-integer-invalid-day", ["--page", "Home_QXW", "--overlays", "CamState=1", "CamType=16",
                                         "EditVariable_Local=37", "EditOverlayIntegerIsVisible_Local=1",
                                         "--event", "Event_EditOverlayIntegerShow_Internal",
                                         "--event", "Event_SelectCurrentEvent"]),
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
    # By day the chosen row's value is white on the blue as its name is.
    ("radio-no-region-day", ["--page", "Home_Radio", "CamState=6", "RadioRegion=20", "ModemType=1", "RadioChannel=5"]),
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
    ("camera-german-night", ["--page", "Home_Camera", "--night", "Language=3"] + CAMERA + ["CamState=0"]),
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
    # The focus cell stays dark by day: its unit keeps its grey.
    ("home-tstop-day", ["--page", "Home_QXW"] + HOME + ["DisplayMain=2", "DisplayBottomLeft=1", "CamFocusDistanceMeter=12.5"]),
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
    # By day the distance sensor's reading is a dark green on the light rows.
    ("home-upper-rows-metric-day", ["--page", "Home_QXW"] + HOME + RECORDING + [
        "CamFocusDistanceMeter=2.5", "RadioState=6", "RadioLinkQuality=3", "RadioChannel=12", "UsbState=1", "PowerState=1",
        "BattPercent=76", "ZvjSource=1", "ZvjActiveSource=1", "ZvjType1=0", "DisplayAboveMain=6", "CtmState=4",
        "CtmDistanceMeter=3.42"]),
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
    # The message box by day: a question over a menu, the update running, and a failed command.
    ("overlay-error-usb-day", ["--page", "Menu_Custom_Rings", "--overlays", "CamState=1", "PopupBig_Local=1",
                               "EditErrorIsVisible_Local=1", "--event", "Event_EditErrorShow_Internal"]),
    ("overlay-error-update-day", ["--page", "Home_QXW", "--overlays", "VLinkUpdateStart=1", "VLinkUpdateState=13",
                                  "VLinkUpdateProgress=42", "VLinkUpdateFileName=client.xjq", "EditErrorIsVisible_Local=1",
                                  "--event", "Event_EditErrorShow_Internal"]),
    ("overlay-command-failure-day", ["--page", "Home_QXW", "--overlays", "LastCommandResult=3",
                                     "LastCommandResultText=The ring could not be exported."]),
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
# The distance device's menus: the settings with 2x view on and scrolled to the tick rows, the
# limits while the far value is edited, the lockout switched off, the crossover page with its mode
# off, the value editor in metres and in feet and inches, and the focus-mark chooser with and
# without the device.
FOCUS_BUG = ["FocusBugDualMode=1", "ZvjActiveSource=2", "FocusBugSensitivity=50", "FocusBugUIPlaneOffset=0.25 in",
             "ZvjType1=0", "ZvjType2=3", "FocusBugFieldOfView=2"]
RANGES = ["FocusBugUIUpperLimit=12.0 m", "FocusBugUILowerLimit=0.8 m", "FocusBugUIUpperLockout=3.5 m",
          "FocusBugUILowerLockout=2.0 m", "FocusBugLimitsValid=1", "FocusBugLockoutValid=1"]
CASES += [
    ("focusbug-menu-night", ["--page", "Menu_Focus_Bug", "--night", "CamState=0"] + FOCUS_BUG),
    ("focusbug-menu-day", ["--page", "Menu_Focus_Bug", "CamState=1", "FocusBugSyncMode=1"] + ["--event", "Event_JoystickDown"] * 9),
    ("focusbug-limits-day", ["--page", "Menu_Focus_Bug_Limits", "CamState=0", "FocusBugLimitActive=1",
                             "EditVariable_Local=59"] + RANGES),
    ("focusbug-lockout-night", ["--page", "Menu_Focus_Bug_Lockout", "--night", "CamState=0", "FocusBugLockoutActive=0",
                                "FocusBugLockoutValid=1"] + RANGES + ["--event", "Event_JoystickDown"]),
    ("focusbug-crossover-night", ["--page", "Menu_Focus_Bug_Crossover", "--night", "CamState=0", "FocusBugCrossoverMode=0",
                                  "FocusBugUICrossoverDistance=4.5 m"]),
    ("focusbug-crossover-day", ["--page", "Menu_Focus_Bug_Crossover", "CamState=0", "FocusBugCrossoverMode=1",
                                "FocusBugUICrossoverDistance=4.5 m"]),
    ("focusbug-values-night", ["--page", "Menu_Focusbug_Values_List", "--night", "CamState=0", "EditVariable_Local=58",
                               "DisplayUnit=1", "FocusBugUIEditMeter=2.75", "FocusBugUIIncrementPossible=1"]),
    ("focusbug-values-day", ["--page", "Menu_Focusbug_Values_List", "CamState=0", "EditVariable_Local=61", "DisplayUnit=2",
                             "FocusBugUIEditFeet=12", "FocusBugUIEditInch=7", "FocusBugUIIncrementPossible=1",
                             "FocusBugUIDecrementPossible=1"]),
    ("focusmarks-clear-night", ["--page", "Menu_Clear_All_Focus_Marks", "--night", "CamState=0", "ZvjSource=0"]),
    ("focusmarks-clear-day", ["--page", "Menu_Clear_All_Focus_Marks", "CamState=0", "ZvjSource=1",
                              "--event", "Event_JoystickDown"]),
]
# The user setups: the menu by night and, with "Load Setup" chosen, by day; the favourites with a
# folder name too long for the title and names with and without extensions.
FAVOURITES = ["UserSetupFavouriteFolderDisplay=/media/usb/A_very_long_folder_name/SETUPS", "FileBrowserFavouriteListSize=3", "FileBrowserFavouriteList.count=3",
              "FileBrowserFavouriteList[0][0]=/home/root/SETUPS/261218_0712.stp", "FileBrowserFavouriteList[0][1]=/x/a.b.stp",
              "FileBrowserFavouriteList[0][2]=/x/nodot", "FileBrowserFavouriteHighlightIndex=1"]
CASES += [
    ("usersetups-night", ["--page", "Menu_User_Setups", "--night", "CamState=0"]),
    ("usersetups-day", ["--page", "Menu_User_Setups", "CamState=6", "--event", "Event_JoystickDown"]),
    ("usersetups-favourites-night", ["--page", "Menu_User_Setups_Favorite", "--night", "CamState=0"] + FAVOURITES),
    ("usersetups-favourites-day", ["--page", "Menu_User_Setups_Favorite", "CamState=0"] + FAVOURITES),
    # No setup saved yet: the recent list is empty and "Load" greyed.
    ("usersetups-favourites-empty-night", ["--page", "Menu_User_Setups_Favorite", "--night", "CamState=0",
                                           "UserSetupFavouriteFolderDisplay=Recent"]),
]
# The lens file page: a file with three engraving classes by night, the second chosen and the file
# going to the camera by day, and a file without classes whose transfer has finished.
LENS_FILE = ["ScaleClassListSize=3", "ScaleClassList.count=3", "ScaleClassList[0][0]=Metric", "ScaleClassList[0][1]=Imperial",
             "ScaleClassList[0][2]=Cine", "FileBrowserSelectionName=Ultra Prime 50mm.lens", "CamLensFileTransferSupport=1"]
CASES += [
    ("lensfile-classes-night", ["--page", "Menu_Lens_File_List", "--night", "CamState=0"] + LENS_FILE),
    ("lensfile-transfer-day", ["--page", "Menu_Lens_File_List", "CamState=1"] + LENS_FILE
     + ["ContainerTransferState=2", "ContainerTransferProgress=420", "--event", "Event_JoystickDown"]),
    ("lensfile-finished-night", ["--page", "Menu_Lens_File_List", "--night", "CamState=0"] + LENS_FILE
     + ["ScaleClassListSize=0", "ContainerTransferState=3", "ContainerTransferProgress=1000"]),
]
# The lens axis menus: torque, side and teeth found by the motor or asked for, and the teeth pages
# (the focus one by day with its motor unplugged).
CASES += [
    ("menu-zoom-night", ["--page", "Menu_Zoom", "--night", "CamState=0", "ZoomTorque=3", "ZoomMotorSide=1",
                         "ZoomMotorGearTeethAuto=1", "ZoomMotorGearTeethAct=52"]),
    ("menu-zoom-day", ["--page", "Menu_Zoom", "CamState=1", "ZoomTorque=1", "ZoomMotorGearTeethAct=60",
                       "--event", "Event_JoystickDown", "--event", "Event_JoystickDown"]),
    ("menu-focus-night", ["--page", "Menu_Focus", "--night", "CamState=6", "FocusTorque=4", "FocusMotorGearTeethAct=40"]),
    ("menu-focus-day", ["--page", "Menu_Focus", "CamState=0", "FocusTorque=2", "FocusMotorSide=1",
                        "FocusMotorGearTeethAuto=1", "FocusMotorGearTeethAct=48"]),
    ("menu-iris-night", ["--page", "Menu_Iris", "--night", "CamState=4", "IrisTorque=2", "IrisMotorGearTeethAuto=1",
                         "IrisMotorGearTeethAct=50", "--event", "Event_JoystickDown"]),
    ("menu-iris-day", ["--page", "Menu_Iris", "CamState=8", "IrisTorque=3", "IrisMotorGearTeethAct=50"]),
    ("menu-aux-night", ["--page", "Menu_AUX", "--night", "CamState=0", "AUXTorque=4", "AUXMotorSide=1"]),
    ("menu-aux-day", ["--page", "Menu_AUX", "CamState=5", "AUXTorque=1", "--event", "Event_JoystickDown"]),
    ("menu-zoom-teeth-night", ["--page", "Menu_Zoom_Teeth", "--night", "CamState=0", "ZoomMotorTeeth=3", "ZoomMotorConnectState=2"]),
    ("menu-zoom-teeth-day", ["--page", "Menu_Zoom_Teeth", "CamState=1", "ZoomMotorTeeth=0", "ZoomMotorConnectState=1"]),
    ("menu-focus-teeth-night", ["--page", "Menu_Focus_Teeth", "--night", "CamState=0", "FocusMotorTeeth=1", "FocusMotorConnectState=2"]),
    ("menu-focus-teeth-day", ["--page", "Menu_Focus_Teeth", "CamState=6", "FocusMotorTeeth=2"]),
    ("menu-iris-teeth-night", ["--page", "Menu_Iris_Teeth", "--night", "CamState=0", "IrisMotorTeeth=2", "IrisMotorConnectState=2"]),
    ("menu-iris-teeth-day", ["--page", "Menu_Iris_Teeth", "CamState=0", "IrisMotorTeeth=3", "IrisMotorConnectState=2"]),
    ("menu-aux-teeth-night", ["--page", "Menu_AUX_Teeth", "--night", "CamState=0", "AUXMotorTeeth=0", "AUXMotorConnectState=2"]),
    ("menu-aux-teeth-day", ["--page", "Menu_AUX_Teeth", "CamState=4", "AUXMotorTeeth=1", "AUXMotorConnectState=2"]),
]
# The control menus: the knob (its assignment held while the slider drives the distance fade), the
# slider, the force pad, the control setup and the empty lens data menu.
CASES += [
    ("menu-knob-night", ["--page", "Menu_Knob", "--night", "CamState=0", "KnobAssignment=1", "KnobReverse=1"]),
    ("menu-knob-day-held", ["--page", "Menu_Knob", "CamState=1", "KnobAssignment=1", "SliderAssignment=5"]),
    ("menu-slider-night", ["--page", "Menu_Slider", "--night", "CamState=0", "SliderAssignment=5", "SliderReverse=0"]),
    ("menu-slider-day", ["--page", "Menu_Slider", "CamState=0", "SliderAssignment=7", "SliderReverse=1",
                         "--event", "Event_JoystickDown"]),
    ("menu-stick-night", ["--page", "Menu_Stick", "--night", "CamState=6", "ForcePadAssignment=3", "ForcePadReverse=1",
                          "ForcePadSpeed=100"]),
    ("menu-stick-day", ["--page", "Menu_Stick", "CamState=0", "ForcePadAssignment=8", "ForcePadSpeed=7",
                        "--event", "Event_JoystickDown", "--event", "Event_JoystickDown"]),
    ("menu-control-setup-night", ["--page", "Menu_Control_Setup", "--night", "CamState=0", "KnobAssignment=1",
                                  "SliderAssignment=2", "ForcePadAssignment=3", "SimpleQXW=1", "CtmDampFactor=12"]),
    ("menu-control-setup-day", ["--page", "Menu_Control_Setup", "CamState=8", "KnobAssignment=4", "SliderAssignment=5",
                                "ForcePadAssignment=0", "CtmDampFactor=0", "--event", "Event_JoystickDown"]),
    ("menu-lens-data-night", ["--page", "Menu_Lens_Data", "--night", "CamState=0"]),
    ("menu-lens-data-day", ["--page", "Menu_Lens_Data", "CamState=4"]),
]
# The motor setup: two motors connected and the stealth mode on; by day an ENG lens holds every axis.
CASES += [
    ("menu-motor-setup-night", ["--page", "Menu_Motor_Setup", "--night", "CamState=0", "FocusMotorConnectState=2",
                                "ZoomMotorConnectState=1", "CamLensType=7", "ExternalDevicesStealthMode=1",
                                "ExternalDevicesStealthModeAvailable=1"]),
    ("menu-motor-setup-day", ["--page", "Menu_Motor_Setup", "CamState=0", "FocusMotorConnectState=2", "IrisMotorConnectState=2",
                              "CamLensType=6", "ExternalDevicesStealthModeAvailable=1"]),
]
# The nudge alert and the vibration menus.
CASES += [
    ("menu-nudge-night", ["--page", "Menu_Nudge", "--night", "CamState=0", "NudgeAlertPattern=2", "NudgeAlertVibration=1",
                          "NudgeAlertAudio=1"]),
    ("menu-nudge-day", ["--page", "Menu_Nudge", "CamState=1", "NudgeAlertPattern=3", "NudgeAlertPopup=1",
                        "--event", "Event_JoystickDown", "--event", "Event_JoystickDown"]),
    ("menu-vibration-night", ["--page", "Menu_Vibration", "--night", "CamState=0", "LensMarkerVibrationType=1",
                              "OverrideVibrationType=2", "RecordingVibrationType=3", "UserButtonVibrationType=1"]),
    ("menu-vibration-day", ["--page", "Menu_Vibration", "CamState=6", "EndSlateVibrationType=3",
                            "--event", "Event_JoystickDown"]),
]
# The manual calibration: the axes whose motors allow it, then the procedure at its two bounds.
CASES += [
    ("menu-manual-calibration-night", ["--page", "Menu_Manual_Calibration", "--night", "CamState=0",
                                       "FocusMotorManualCalibrationPossible=1", "ZoomMotorManualCalibrationPossible=1"]),
    ("menu-manual-calibration-day", ["--page", "Menu_Manual_Calibration", "CamState=0", "IrisMotorManualCalibrationPossible=1",
                                     "AUXMotorManualCalibrationPossible=1"]),
    ("menu-manual-calibration-first-night", ["--page", "Menu_Manual_Calibration", "--night", "CamState=1",
                                             "ManualCalibrationAxis=3", "ManualCalibrationStep=0"]),
    ("menu-manual-calibration-second-day", ["--page", "Menu_Manual_Calibration", "CamState=0", "ManualCalibrationAxis=1",
                                            "ManualCalibrationStep=1"]),
]
# The virtual T-stop: the edited value between its arrows, the slider driving it, FUNC held by day.
CASES += [
    ("menu-tstop-night", ["--page", "Menu_Manual_T_Stop", "--night", "CamState=0", "ManualTStopEditString=T2.8",
                          "ManualTStopIncrementPossible=1"]),
    ("menu-tstop-slider-night", ["--page", "Menu_Manual_T_Stop", "--night", "CamState=1", "SliderAssignment=7",
                                 "ManualTStopString=T4", "ManualTStopEditString=T2.8"]),
    ("menu-tstop-day", ["--page", "Menu_Manual_T_Stop", "CamState=0", "ManualTStopEditString=T5.6",
                        "ManualTStopIncrementPossible=1", "ManualTStopDecrementPossible=1", "FUNCButtonPressed=1"]),
]
# The system menus: the system menu with its language, the settings with ticked switches and the
# scroll speed (scrolled to its last rows by day).
CASES += [
    ("menu-system-night", ["--page", "Menu_System", "--night", "CamState=0", "Language=0"]),
    ("menu-system-day", ["--page", "Menu_System", "CamState=1", "Language=3", "--event", "Event_JoystickUp"]
     + ["--event", "Event_JoystickDown"] * 9),
    ("menu-settings-night", ["--page", "Menu_Settings", "--night", "CamState=6", "MultiSegmentAssignment=5",
                             "DisableTouchscreen=1", "GuiRotate=1", "MenuScrollSpeed=7"]),
    ("menu-settings-day", ["--page", "Menu_Settings", "CamState=8", "MultiSegmentAssignment=3", "DisableForcePad=1",
                           "DisableRecButton=1", "MenuScrollSpeed=4"] + ["--event", "Event_JoystickDown"] * 6),
]
# The light menus: stealth mode greying the brightness rows by night, automatic brightness by day
# scrolled to the colours and the screen saver; the screen-saver page in both styles.
CASES += [
    ("menu-backlight-night", ["--page", "Menu_Backlight", "--night", "CamState=0", "StealthMode=1", "DisplayBrightness=7",
                              "KnobBrightness=4", "KnobColor=9", "MultisegmentColor=0"]),
    ("menu-backlight-day", ["--page", "Menu_Backlight", "CamState=4", "DisplayBrightnessAuto=1", "ButtonBrightness=3",
                            "LedRunBrightness=10", "LensMarkerColorInternal=0", "LensMarkerColorExternal=9"]
     + ["--event", "Event_JoystickDown"] * 7),
    ("menu-screensaver-night", ["--page", "Menu_Backlight_ScreenSaver", "--night", "CamState=1", "ScreenSaverMode=10"]),
    ("menu-screensaver-day", ["--page", "Menu_Backlight_ScreenSaver", "CamState=0", "ScreenSaverMode=0"]),
]
# The date and time menus: the overview in 24-hour form by night and 12-hour form by day, the
# setting page on its minute and on its day, and the time-zone page's regions and, after a region
# is chosen, its zones.
CLOCK = ["DateDay=5", "DateMonth=11", "DateYear=2026", "DateHour=14", "DateHour12=2", "ClockAmPm=1", "DateMinute=30",
         "DateTimezone=Buenos_Aires"]
REGIONS = ["DateTimezoneContinentList.count=9"] + [
    f"DateTimezoneContinentList[0][{i}]={name}" for i, name in enumerate(
        ["Africa", "America", "Antarctica", "Asia", "Atlantic", "Australia", "Europe", "Indian", "Pacific"])]
ZONES = ["DateTimezoneCountryList.count=7"] + [
    f"DateTimezoneCountryList[0][{i}]={name}" for i, name in enumerate(
        ["Amsterdam", "Andorra", "Athens", "Belgrade", "Berlin", "Brussels", "Bucharest"])]
CASES += [
    ("menu-timedate-night", ["--page", "Menu_Time_Date", "--night", "CamState=0", "ClockFormat=1"] + CLOCK),
    ("menu-timedate-day", ["--page", "Menu_Time_Date", "CamState=1", "ClockFormat=0"] + CLOCK),
    ("menu-timeset-night", ["--page", "Menu_Time_Set", "--night", "CamState=0"] + CLOCK),
    ("menu-timeset-day", ["--page", "Menu_Time_Set", "CamState=6"] + CLOCK + ["--event", "Event_JoystickLeft"] * 4),
    ("menu-timezone-night", ["--page", "Menu_Timezone", "--night", "CamState=0"] + REGIONS
     + ["--event", "Event_JoystickDown"] * 6),
    ("menu-timezone-day", ["--page", "Menu_Timezone", "CamState=0"] + REGIONS + ZONES
     + ["--event", "Event_JoystickDown"] * 6 + ["--event", "Event_ButtonSoftLRPressed", "--event", "Event_JoystickDown"]),
]
# The Bluetooth menus with an adapter, powered by night and without one by day, and the device list;
# the system information of a unit with a Telx radio by night and of one without a radio by day,
# the regulatory statement and the log files with and without a USB stick.
DEVICES = ["BluetoothDeviceList.count=3", "BluetoothDeviceList[1][0]=Headset", "BluetoothDeviceList[1][1]=Phone of Camera Op",
           "BluetoothDeviceList[1][2]=Tablet"]
INFO = ["ProductVersion=2.14.0", "ProductLastCommit=--2026-11-05 14:30 fix the clock", "ProductSerial=JQ6-004217",
        "RadioMacAddress=00:1B:44:11:3A:B7", "ModemVersionString=1.22", "RadioRegion=4",
        "RadioMotConMacAddress=00:1B:44:11:3A:C2"]
CASES += [
    ("menu-bluetooth-night", ["--page", "Menu_Bluetooth", "--night", "CamState=0", "BluetoothAdapterAvailable=1",
                              "BluetoothPower=1"]),
    ("menu-bluetooth-day", ["--page", "Menu_Bluetooth", "CamState=1", "BluetoothAdapterAvailable=0"]),
    ("menu-bluetooth-devices-night", ["--page", "Menu_Bluetooth_Devices", "--night", "CamState=0"] + DEVICES),
    ("menu-bluetooth-devices-day", ["--page", "Menu_Bluetooth_Devices", "CamState=8"] + DEVICES),
    ("menu-systeminfo-night", ["--page", "Menu_System_Info", "--night", "CamState=0", "ModemType=1", "RadioState=6"] + INFO),
    ("menu-systeminfo-day", ["--page", "Menu_System_Info", "CamState=0", "ModemType=0", "RadioState=0"] + INFO
     + ["--event", "Event_JoystickDown"] * 5),
    ("menu-fcc-night", ["--page", "Menu_FCC", "--night", "CamState=0"]),
    ("menu-fcc-day", ["--page", "Menu_FCC", "CamState=4"]),
    ("menu-logfiles-night", ["--page", "Menu_Logfiles", "--night", "CamState=0", "UsbState=1"]),
    ("menu-logfiles-day", ["--page", "Menu_Logfiles", "CamState=0", "UsbState=0"]),
]
# The update menus: the update menu with a stick and bus devices, and without either; the update
# files and none; the firmware information of a valid file and during the update; the bus devices
# by serial number without a stick and by version, the device's files, its information page with a
# valid and a failed check; the radio module's update running and failed; the frequency analyzer
# with empty, half and full levels in frequency order, and in channel order with a row chosen.
UPDATE_FILES = ["HostUpdateFileList.count=2", "HostUpdateFileList[0][0]=system-2.15.0.swu",
                "HostUpdateFileList[0][1]=system.2.14.9.beta.swu", "HostUpdateFileListSize=2"]
VLINK = ["VLinkDeviceList.count=2", "VLinkDeviceListSize=2", "VLinkDeviceList[3][0]=Motor F", "VLinkDeviceList[2][0]=10234",
         "VLinkDeviceList[5][0]=3.1.0", "VLinkDeviceList[3][1]=Motor I", "VLinkDeviceList[2][1]=10871",
         "VLinkDeviceList[5][1]=3.0.2"]
VLINK_FILES = ["FirmwareLoaderFileList.count=2", "FirmwareLoaderFileListSize=2", "FirmwareLoaderFileList[0][0]=motor-3.2.0.bin",
               "FirmwareLoaderFileList[0][1]=motor-3.1.9.bin"]
VLINK_CHOICE = ["VLinkUpdateDeviceName=Motor F", "VLinkUpdateDeviceVersion=3.1.0", "VLinkUpdateDeviceSerial=10234",
                "VLinkUpdateFileName=motor-3.2.0.bin"]
FIRMWARE = ["ProductName=Unit", "ProductVersion=2.14.0", "HostUpdateFileName=system-2.15.0.swu",
            "HostUpdateFileFirmwareVersion=2.15.0"]
SCAN = ["RadioRssiScanResultsCh0=0.0", "RadioRssiScanResultsCh1=1.0", "RadioRssiScanResultsCh8=0.5",
        "RadioRssiScanResultsCh9=0.25", "RadioRssiScanResultsCh2=0.75", "RadioRssiScanResultsCh13=0.1"]
CASES += [
    ("menu-update-night", ["--page", "Menu_Update", "--night", "CamState=0", "UsbState=1", "VLinkDeviceListSize=2"]),
    ("menu-update-day", ["--page", "Menu_Update", "CamState=1", "UsbState=0", "VLinkDeviceListSize=0"]),
    ("menu-update-list-night", ["--page", "Menu_Update_List", "--night", "CamState=0"] + UPDATE_FILES),
    ("menu-update-list-day", ["--page", "Menu_Update_List", "CamState=0", "HostUpdateFileListSize=0"]),
    ("menu-update-firmware-night", ["--page", "Menu_Update_FirmwareInfo", "--night", "CamState=0", "HostUpdateFileState=2"]
     + FIRMWARE),
    ("menu-update-firmware-day", ["--page", "Menu_Update_FirmwareInfo", "CamState=0", "HostUpdateFileState=6",
                                  "HostUpdateStart=1"] + FIRMWARE),
    ("menu-update-vlink-night", ["--page", "Menu_Update_VLink", "--night", "CamState=0", "UsbState=0"] + VLINK),
    ("menu-update-vlink-day", ["--page", "Menu_Update_VLink", "CamState=0", "UsbState=1", "VLinkUpdateShowVersion=1"]
     + VLINK),
    ("menu-update-vlink-files-night", ["--page", "Menu_Update_VLink", "--night", "CamState=0", "UsbState=1"]
     + VLINK + VLINK_FILES + ["--entered", "VLinkDeviceSelected=1"]),
    ("menu-update-vlink-nofile-day", ["--page", "Menu_Update_VLink", "CamState=0", "UsbState=1"]
     + VLINK + ["FirmwareLoaderFileListSize=0", "--entered", "VLinkDeviceSelected=1"]),
    ("menu-update-vlinkinfo-night", ["--page", "Menu_Update_VLinkInfo", "--night", "CamState=0", "VLinkUpdateState=2"]
     + VLINK_CHOICE),
    ("menu-update-vlinkinfo-day", ["--page", "Menu_Update_VLinkInfo", "CamState=0", "VLinkUpdateState=5"] + VLINK_CHOICE),
    ("menu-update-modem-night", ["--page", "Menu_Update_Modem", "--night", "CamState=0", "FirmwareLoaderState=13",
                                 "FirmwareLoaderProgress=42", "VLinkUpdateFileName=telx4-app.1.22.module"]),
    ("menu-update-modem-day", ["--page", "Menu_Update_Modem", "CamState=0", "FirmwareLoaderState=11",
                               "FirmwareLoaderProgress=100", "VLinkUpdateFileName=telx4-app.1.22.module"]),
    ("menu-analyzer-night", ["--page", "Menu_Frequency_Analyzer", "--night", "CamState=0"] + SCAN),
    ("menu-analyzer-day", ["--page", "Menu_Frequency_Analyzer", "CamState=0"] + SCAN
     + ["--event", "Event_ButtonSoftLMPressed", "--event", "Event_JoystickDown", "--event", "Event_JoystickDown"]),
]
# The camera and user-button menus: the camera's user buttons (the second highlighted, a long text cut),
# SDI (surround view offered by no camera), the white balance title in both steps, the clip information of
# either list, Cinefade, the circle of confusion, playback at 8x forward and 24x backward, the timer and
# its time set, the recording beeper, the user buttons (a named one), the category with "Rename" and the
# filtered functions of a category. Enumerations by the GUI entry's position (EditVariable 82 is the
# schema's 83, UserButton5).
CAM_UB = ["CamUserButtons[0][0]=Iris", "CamUserButtons[1][0]=Auto", "CamUserButtons[0][1]=WB_Preset_Tungsten_Long",
          "CamUserButtons[1][1]=3200K", "CamUserButtons[0][2]=Play", "CamUserButtons[1][2]=Off",
          "CamUserButtons[0][3]=Peaking", "CamUserButtons[1][3]=On", "CamUserButtons[0][4]=Magnify",
          "CamUserButtons[0][5]=Frame guides", "CamUserButtons[1][5]=2.39:1"]
CLIP = ["CamClipListClipAct=2", "CamClipList0[2][2]=A001C003_231104_R1ZK.mov", "CamClipList0[1][2]=25",
        "CamClipList0[3][2]=10:04:22:11", "CamClipList0[4][2]=00:01:12:03", "CamClipList0[5][2]=ProRes 4444 XQ",
        "CamClipList0MediumName=CFast-A", "CamClipList1[2][2]=B007C001.mxf", "CamClipList1[1][2]=23.976",
        "CamClipList1[3][2]=01:00:00:00", "CamClipList1[4][2]=00:00:42:17", "CamClipList1[5][2]=X-OCN ST",
        "CamClipList1MediumName=SSD-2"]
BUTTONS = ["UserButton1=26", "UserButton2=4", "UserButton3=39", "UserButton5=12", "UserButton5_Name=Bugs",
           "UserButton7=60"]
CASES += [
    ("camub-night", ["--page", "Menu_Cam_User_Buttons", "--night", "CamState=0", "CamUserButtonsNumber=4"] + CAM_UB
     + ["--event", "Event_JoystickDown"]),
    ("camub-day", ["--page", "Menu_Cam_User_Buttons", "CamState=1", "CamUserButtonsNumber=9"] + CAM_UB),
    ("sdi-night", ["--page", "Menu_SDI", "--night", "CamState=0", "CamSDIPeaking=1", "CamSDIFramelines=1",
                   "CamSDISurroundViewDisable=1", "CamSDIStatusInfoAct=1"]),
    ("sdi-day", ["--page", "Menu_SDI", "CamState=8", "CamSDISurroundView=1", "CamSDIExposureTool=1",
                 "CamSDIStatusInfoAct=2", "--event", "Event_JoystickDown"]),
    ("whitebalance-night", ["--page", "Menu_Custom_White_Balance", "--night", "CamState=0"]),
    ("whitebalance-day", ["--page", "Menu_Custom_White_Balance", "CamState=1", "CamType=0", "--event",
                          "Event_EditConfirmed"]),
    # the white balance menu: the camera's temperature and tint, the way to a custom one
    ("wbmenu-night", ["--page", "Menu_White_Balance", "--night", "CamState=0", "CamWhiteBalanceAct=5600",
                      "CamWhiteBalanceTintAct=-2.5"]),
    ("wbmenu-day", ["--page", "Menu_White_Balance", "CamState=1", "CamWhiteBalanceAct=3200", "CamWhiteBalanceTintAct=10",
                    "--event", "Event_JoystickDown", "--event", "Event_JoystickDown"]),
    ("clipinfo-night", ["--page", "Menu_Clip_Info", "--night", "CamState=8"] + CLIP),
    ("clipinfo-day", ["--page", "Menu_Clip_Info", "CamState=8", "CamClipListAct=1"] + CLIP),
    ("cinefade-night", ["--page", "Menu_Cinefade", "--night", "CamState=0", "CinefadeMode=1", "CinefadeSafeArea=1",
                        "CinefadeSafeAreaToggleEnabled=1", "CinefadeDisplayModeValue=2"]),
    ("cinefade-day", ["--page", "Menu_Cinefade", "CamState=6", "CinefadeMode=2", "CinefadeSafeAreaToggleEnabled=0"]),
    ("confusion-night", ["--page", "Menu_Circle_of_Confusion", "--night", "CamState=0", "--event", "Event_JoystickDown"]),
    ("confusion-day", ["--page", "Menu_Circle_of_Confusion", "CamState=4"]),
    ("playback-night", ["--page", "Menu_Playback_No_Cliplist", "--night", "CamState=8", "CamClipPlayStatus=1",
                        "CamClipPlaybackSpeed=12", "CamClipListProgress=40"] + CLIP),
    ("playback-day", ["--page", "Menu_Playback_No_Cliplist", "CamState=8", "CamClipPlayStatus=1", "CamClipPlaybackSpeed=2",
                      "CamClipListProgress=70", "CamClipListAct=1"] + CLIP),
    ("playback-paused-night", ["--page", "Menu_Playback_No_Cliplist", "--night", "CamState=0", "CamClipPlaybackSpeed=12"]
     + CLIP),
    ("timer-night", ["--page", "Menu_Timer", "--night", "CamState=0", "TimerMinSet=7", "TimerSecSet=5", "TimerAudio=1",
                     "TimerSyncToRec=1", "--event", "Event_JoystickDown"]),
    ("timer-day", ["--page", "Menu_Timer", "CamState=1", "TimerFunction=1", "TimerSyncToRec=1", "TimerResetOnRecStart=1"]),
    ("timeset-night", ["--page", "Menu_Timer_Time_Set", "--night", "CamState=0", "TimerMinSet=7", "TimerSecSet=5"]),
    ("timeset-day", ["--page", "Menu_Timer_Time_Set", "CamState=0", "TimerMinSet=99", "TimerSecSet=59", "--event",
                     "Event_JoystickRight"]),
    ("recbeeper-night", ["--page", "Menu_Rec_Beeper", "--night", "CamState=0", "RecBeeperStop=1", "SoundVolume=10"]),
    ("recbeeper-day", ["--page", "Menu_Rec_Beeper", "CamState=1", "RecBeeperStart=1", "SoundVolume=7"]),
    ("userbuttons-night", ["--page", "Menu_User_Buttons", "--night", "CamState=0"] + BUTTONS),
    ("userbuttons-day", ["--page", "Menu_User_Buttons", "CamState=0"] + BUTTONS + ["--event", "Event_JoystickDown"] * 5),
    ("category-night", ["--page", "Menu_User_Button_Category", "--night", "CamState=0", "EditVariable_Local=7"]),
    ("category-day", ["--page", "Menu_User_Button_Category", "CamState=0", "EditVariable_Local=82"]
     + ["--event", "Event_JoystickDown"] * 8),
    ("filtered-night", ["--page", "Menu_User_Button_Filtered_Selection", "--night", "CamState=0", "EditVariable_Local=82",
                        "UserButtonListIndex=5", "UserButton5_Name=Bugs", "UserButtonsTemp.flags=0000000000e0ff0f",
                        "--event", "Event_JoystickDown"]),
    ("filtered-day", ["--page", "Menu_User_Button_Filtered_Selection", "CamState=0", "EditVariable_Local=7",
                      "UserButtonsTemp.flags=7e"]),
]
# The lens selection and diopter pages: the diopter list of a front and of a rear diopter, shim,
# power, the distance key pad typed in metric and in imperial display, the favourites (a long folder
# kept by its end, names without folder and extension) and the file browser's two pages.
BROWSER_ROWS = ["FileBrowserEntryList.count=6", "FileBrowserEntryList[0][0]=▸Recent", "FileBrowserEntryList[0][1]=▹Default",
                "FileBrowserEntryList[0][2]=▸Internal", "FileBrowserEntryList[0][3]=┣▸Archive.old",
                "FileBrowserEntryList[0][4]=┃┣Prime 35.tab", "FileBrowserEntryList[0][5]=┣Zoom 24-290 with a long name.tab",
                "FileBrowserEntryList[1][2]=★"]
MARKED_ROWS = BROWSER_ROWS + ["FileBrowserSelectionVisible=1", "FileBrowserSelectionCount=1", "FileBrowserEntryList[1][2]=",
                              "FileBrowserEntryList[1][4]=☑", "FileBrowserEntryList[1][5]=☐"]
FAVOURITES = ["FileBrowserFavouriteListSize=3", "FileBrowserFavouriteList.count=3", "FileBrowserFavouriteList[0][0]=/home/root/DIOPTERS/Rear 1.dpt",
              "FileBrowserFavouriteList[0][1]=/media/usb/KOVA/Jq-6/DIOPTERS/close.up.dpt",
              "FileBrowserFavouriteList[0][2]=/home/root/DIOPTERS/nodot"]
DIOPTER_FRONT = ["DiopterType=1", "DiopterDistanceString=35.5", "DiopterPower=0.5", "DiopterMatchesLens=1", "DiopterActive=1",
                 "CamLensType=3", "DiopterLimitString=0.25m - 0.41m", "DisplayUnit=1"]
DIOPTER_REAR = ["DiopterType=2", "DiopterName=Rear 1", "DiopterShimThickness=1.85", "DiopterShimValid=0",
                "DiopterMatchesLens=0"]
TYPED = ["--event", "Event_SelectCurrentEvent", "--event", "Event_JoystickRight", "--event", "Event_SelectCurrentEvent"]
CASES += [
    ("diopters-front-night", ["--page", "home_lens_Diopters", "--night", "CamState=1"] + DIOPTER_FRONT),
    ("diopters-rear-day", ["--page", "home_lens_Diopters", "CamState=0"] + DIOPTER_REAR),
    ("diopter-shim-night", ["--page", "home_lens_Diopter_Shim", "--night", "CamState=6"]),
    ("diopter-shim-day", ["--page", "home_lens_Diopter_Shim", "CamState=5"]),
    ("diopter-power-night", ["--page", "home_lens_Diopter_Power", "--night", "CamState=8"]),
    ("diopter-power-day", ["--page", "home_lens_Diopter_Power", "CamState=4"]),
    ("diopter-distance-metric-night", ["--page", "home_lens_Diopter_Distance_Keypad", "--night", "CamState=1",
                                       "DisplayUnit=1"] + TYPED),
    ("diopter-distance-imperial-day", ["--page", "home_lens_Diopter_Distance_Keypad", "CamState=0", "DisplayUnit=2"] + TYPED),
    ("diopter-favourites-night", ["--page", "home_lens_Diopter_Favourite", "--night", "CamState=0",
                                  "DiopterFavouriteFolderDisplay=Internal/studio/rear diopters"] + FAVOURITES),
    ("diopter-favourites-day", ["--page", "home_lens_Diopter_Favourite", "CamState=4",
                                "DiopterFavouriteFolderDisplay=Internal/rear"] + FAVOURITES),
    ("lens-favourites-day", ["--page", "home_lens_Favourite", "CamState=6", "LensFileFavouriteFolderDisplay=Internal/Primes",
                             "FileBrowserFavouriteListSize=2", "FileBrowserFavouriteList.count=2", "FileBrowserFavouriteList[0][0]=/home/root/MVR/Primes/Prime35.tab",
                             "FileBrowserFavouriteList[0][1]=/home/root/MVR/Primes/Prime50.tab"]),
    ("lens-favourites-night", ["--page", "home_lens_Favourite", "--night", "CamState=1",
                               "LensFileFavouriteFolderDisplay=Internal/Zooms with a long folder name",
                               "FileBrowserFavouriteListSize=1", "FileBrowserFavouriteList.count=1", "FileBrowserFavouriteList[0][0]=/home/root/MVR/Zooms/Zoom 24-290.tab"]),
    ("browser-select-night", ["--page", "home_lens_File_Browser_Select", "--night", "CamState=1", "FileBrowserType=1",
                              "FileBrowserExpandActive=1", "FileBrowserFavouriteActive=1"] + BROWSER_ROWS),
    ("browser-select-marked-day", ["--page", "home_lens_File_Browser_Select", "CamState=0", "FileBrowserType=4",
                                   "FileBrowserCollapseActive=1", "FileBrowserSelectActive=1"] + MARKED_ROWS),
    # The selected row's own mark is white on the selection's blue, as its name.
    ("browser-select-marked-first-day", ["--page", "home_lens_File_Browser_Select", "CamState=0", "FileBrowserType=4",
                                         "FileBrowserSelectActive=1"] + MARKED_ROWS + ["FileBrowserEntryList[1][0]=☑"]),
    ("browser-target-night", ["--page", "home_lens_File_Browser_Target", "--night", "CamState=4",
                              "FileBrowserExpandActive=1"] + BROWSER_ROWS[:5]),
    ("browser-target-day", ["--page", "home_lens_File_Browser_Target", "CamState=6", "FileBrowserCollapseActive=1"]
     + BROWSER_ROWS[:5]),
    # Two long names of one series, cut, keep the ends that tell them apart.
    ("browser-select-alike-day", ["--page", "home_lens_File_Browser_Select", "CamState=0", "FileBrowserType=1",
                                  "FileBrowserEntryList.count=3", "FileBrowserEntryList[0][0]=▸Usb",
                                  "FileBrowserEntryList[0][1]=┣Prime Lens Series 50mm SN1234.tab",
                                  "FileBrowserEntryList[0][2]=┣Prime Lens Series 50mm SN5678.tab"]),
    # In German the captions are long: each keeps to its slot in a smaller font.
    ("browser-select-german-day", ["--page", "home_lens_File_Browser_Select", "Language=3", "CamState=0",
                                   "FileBrowserType=1"] + BROWSER_ROWS),
]
# The lens programming wizard's steps: the brand list on a recalled brand, the calibration while the
# motors calibrate in both styles, the text steps bare and under the quit question in both styles,
# the question after a mapped lens by day and the serial-number editor, the focal length on 50 mm, the units, the
# motor teeth with one motor finding its teeth itself, another set by hand and none on the third,
# and the axis step of a zoom lens asking for the file name.
WIZARD = "lens_file_programming_Lens_Programming_"
MOTORS = ["FocusMotorConnectState=2", "FocusMotorGearTeethAuto=1", "FocusMotorGearTeethAct=40",
          "IrisMotorConnectState=1", "IrisMotorGearTeethAuto=0", "IrisMotorGearTeethAct=60", "ZoomMotorConnectState=0"]
CASES += [
    ("lens-wizard-brand-night", ["--page", WIZARD + "2_Select_Brand", "--night", "CamState=0", "LensProgrammingBrand=3"]),
    ("lens-wizard-brand-day", ["--page", WIZARD + "2_Select_Brand", "CamState=1", "LensProgrammingBrand=11"]),
    ("lens-wizard-calibrate-night", ["--page", WIZARD + "1_Calibrate", "--night", "CamState=6", "AnyMotorCalActive=1"]),
    ("lens-wizard-calibrate-day", ["--page", WIZARD + "1_Calibrate", "CamState=0", "AllMotorsCalSkippable=1"]),
    ("lens-wizard-calibrating-day", ["--page", WIZARD + "1_Calibrate", "CamState=0", "AnyMotorCalActive=1"]),
    ("lens-wizard-type-day", ["--page", WIZARD + "3_Enter_Type", "CamState=6"]),
    ("lens-wizard-type-night", ["--page", WIZARD + "3_Enter_Type", "--overlays", "--night", "CamState=0",
                                "LensProgrammingCancelConfirmation=1", "EditErrorIsVisible_Local=1",
                                "--event", "Event_EditErrorShow_Internal"]),
    ("lens-wizard-quit-day", ["--page", WIZARD + "3_Enter_Type", "--overlays", "CamState=0",
                              "LensProgrammingCancelConfirmation=1", "EditErrorIsVisible_Local=1",
                              "--event", "Event_EditErrorShow_Internal"]),
    ("lens-wizard-repeat-day", ["--page", WIZARD + "7_Program_Axis", "--overlays", "CamState=0", "LensProgrammingRepeat=1",
                                "InfoScreenBorderColor=0", "EditErrorIsVisible_Local=1",
                                "--event", "Event_EditErrorShow_Internal"] + MOTORS),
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
# The ring wizard and the ring menus: the setting pages, the value editor for metres and for feet,
# the section page with a ring of three sections beside its grab scale and with one of two, the
# export page at two zooms of its preview, and the ring menus with a ring in use and three
# favourites.
def ring_table(name, entries):
    """A ring's rows as gui-render assignments: (flags, position, text)."""
    out = [f"{name}.count={len(entries)}", f"{name}Size={len(entries)}"]
    for i, (flags, position, text) in enumerate(entries):
        out += [f"{name}[0][{i}]={flags}", f"{name}[1][{i}]={position}", f"{name}[3][{i}]={text}"]
    return out


RING = (["RingProgrammingActive=1", "RingProgrammingAxis=1", "RingProgrammingUnit=0", "RingProgrammingCurrentStep=3",
         "RingProgrammingValueMajor=1.5", "RingSectionPosition0=0", "RingSectionPosition1=0.4", "RingSectionPosition2=0.75",
         "RingSectionPosition3=1", "RingSectionPosition4=-1", "RingSectionLabel0=0", "RingSectionLabel0Position=0.2",
         "RingSectionLabel1=1", "RingSectionLabel1Position=0.57", "RingSectionLabel2=0", "RingSectionLabel2Position=0.87",
         "RingSectionLabel3Position=-1", "RingProgrammingIncrementPossible=1", "RingProgrammingDecrementPossible=1"]
        + ring_table("RingTableValueList", [(3, 0, "0.5"), (3, 400, "1"), (3, 750, "3"), (1, 870, ""), (3, 1000, "inf")])
        + ring_table("RingGrabTableValueList", [(0, 0, ""), (3, 550, "2"), (0, 1000, "")]))
EXPORT_SETTINGS = ["SvgExportActive=1", "SvgExportDetails=1", "SvgExportMajorLineThickness=0.5", "SvgExportMajorLineLength=50",
                   "SvgExportMajorValuePosX=40", "SvgExportMajorValuePosY=-100", "SvgExportMinorLineThickness=0.3",
                   "SvgExportMinorLineLength=25"]
EXPORT = (EXPORT_SETTINGS
          + ring_table("SvgMajorValueList", [(3, 0, "0.5"), (3, 250, "0.7"), (3, 500, "1"), (3, 750, "2"), (3, 1000, "inf")])
          + ring_table("SvgMinorValueList", [(1, 125, ""), (1, 375, ""), (1, 625, ""), (1, 875, "")]))
FAVOURITES = (["FileBrowserFavouriteListSize=3", "FileBrowserFavouriteList.count=3", "CustomRingFavouriteActive=1",
               "FileBrowserFavouriteList[0][0]=Studio.rng", "FileBrowserFavouriteList[0][1]=Zoom 24-290.rng",
               "FileBrowserFavouriteList[0][2]=Macro.rng", "FileBrowserFavouriteHighlightIndex=1",
               "FileBrowserSelectionName=Zoom 24-290.rng"])
CASES += [
    ("ring-axis-night", ["--page", "ring_programming_Ring_Programming_Axis", "--night", "RingProgrammingAxis=1"]),
    ("ring-axis-day", ["--page", "ring_programming_Ring_Programming_Axis", "RingProgrammingAxis=2"]),
    ("ring-unit-night", ["--page", "ring_programming_Ring_Programming_Unit", "--night", "RingProgrammingUnit=0"]),
    ("ring-unit-day", ["--page", "ring_programming_Ring_Programming_Unit", "RingProgrammingUnit=1", "--event", "Event_JoystickDown"]),
    ("ring-knob-night", ["--page", "ring_programming_Ring_Programming_Knob_Direction", "--night"]),
    ("ring-knob-day", ["--page", "ring_programming_Ring_Programming_Knob_Direction", "RingProgrammingKnobDirection=1",
                       "KnobReverse=1"]),
    ("ring-rotation-night", ["--page", "ring_programming_Ring_Programming_Rotation_Mode", "--night"]),
    ("ring-rotation-day", ["--page", "ring_programming_Ring_Programming_Rotation_Mode", "RingProgrammingLeftHandMode=1"]),
    ("ring-edit-night", ["--page", "ring_programming_Ring_Programming_Edit", "--night", "RingProgrammingAxis=1",
                         "RingProgrammingUnit=0"]),
    ("ring-edit-day", ["--page", "ring_programming_Ring_Programming_Edit", "RingProgrammingAxis=1", "RingProgrammingUnit=1",
                       "--event", "Event_ButtonSoftULPressed"]),
    ("ring-section-night", ["--page", "ring_programming_Ring_Programming_Section_Programming", "--night"] + RING),
    ("ring-section-day", ["--page", "ring_programming_Ring_Programming_Section_Programming", "RingProgrammingInputMode=2",
                          "RingProgrammingMoveActive=1", "RingProgrammingMoveFlash=1"] + RING),
    ("ring-section-delete-day", ["--page", "ring_programming_Ring_Programming_Section_Programming", "RingProgrammingInputMode=3"]
     + RING),
    # A value the ring shows but does not mark (its row without the label flag) is greyed: by day
    # in a grey that reads on the light ground.
    ("ring-section-greyed-day", ["--page", "ring_programming_Ring_Programming_Section_Programming"] + RING
     + ring_table("RingTableValueList", [(3, 0, "0.5"), (1, 400, "1"), (3, 750, "3"), (1, 870, ""), (3, 1000, "inf")])),
    ("ring-section-two-night", ["--page", "ring_programming_Ring_Programming_Section_Programming", "--night"] + RING
     + ["RingSectionPosition1=0.5", "RingSectionPosition2=1", "RingSectionPosition3=-1", "RingSectionLabel0Position=0.25",
        "RingSectionLabel1Position=0.75", "RingSectionLabel2Position=-1"]
     + ring_table("RingTableValueList", [(3, 0, "0.5"), (3, 500, "1"), (1, 750, ""), (3, 1000, "inf")])),
    ("ring-export-night", ["--page", "ring_programming_Ring_Export_Configure", "--night", "RingExportPrivateValue=5"] + EXPORT),
    ("ring-export-day", ["--page", "ring_programming_Ring_Export_Configure", "RingExportPrivateValue=2",
                         "--event", "Event_ButtonSoftULPressed"] + EXPORT),
    # The planner's texts of a metre ring: whole metres and their decimals, one size on one line.
    ("ring-export-metre-night", ["--page", "ring_programming_Ring_Export_Configure", "--night", "RingExportPrivateValue=2",
                                 "Knob=0.62"]
     + EXPORT + [f"SvgMajorValueList[{c}][{k}]={t}" for k, texts in enumerate([("0", ".5"), ("0", ".7"), ("1", ""), ("1", ".9")])
                 for c, t in ((3, texts[0]), (4, texts[1]))]),
    ("ring-menu-night", ["--page", "Menu_Rings", "--night", "PreMarkedRingAutoDet=1", "PreMarkedRingString="]),
    ("ring-menu-day", ["--page", "Menu_Rings", "PreMarkedRingAutoDet=0", "PreMarkedRingString=Studio",
                       "--event", "Event_JoystickDown"]),
    ("ring-manager-night", ["--page", "Menu_Ring_Manager", "--night", "PreMarkedRingString=Studio",
                            "RingProgrammingExportPossible=1", "RingProgrammingImportPossible=1"]),
    ("ring-manager-day", ["--page", "Menu_Ring_Manager", "PreMarkedRingString="]),
    ("ring-favourites-night", ["--page", "Menu_Custom_Rings", "--night", "CustomRingAction=1"] + FAVOURITES),
    ("ring-favourites-day", ["--page", "Menu_Custom_Rings", "CustomRingAction=5", "CustomRingExportSelected=1",
                             "RingProgrammingExportPossible=1"] + FAVOURITES),
    ("ring-file-night", ["--page", "Menu_Custom_Ring_File", "--night", "FileBrowserIsInternal=1"] + FAVOURITES),
    ("ring-file-day", ["--page", "Menu_Custom_Ring_File", "FileBrowserIsInternal=0"] + FAVOURITES),
]
# The distance display: the metric ruler with two lens marks, a distance-device mark and three
# objects by night, the radio operating and the battery; by day the imperial ruler turned, on the
# plug, the camera recording and a focal length.
VXJ = (METRIC + IMPERIAL + ["FocusTargetValue=0.45", "FocusActPosNorm=0.43", "FocusMotorConnectState=1", "DofNearValue=0.42",
                            "DofFarValue=0.5", "FocusScaleMagnificationValue=8", "LensMarkerFocusValue0=0.4",
                            "LensMarkerFocusValue2=0.52", "FocusBugMarkerValue3=0.47", "VxjCoordinatesList.count=4",
                            "VxjCoordinatesList[0][0]=1", "VxjCoordinatesList[3][0]=0", "VxjCoordinatesList[4][0]=0.44",
                            "VxjCoordinatesList[0][1]=1", "VxjCoordinatesList[3][1]=-0.5", "VxjCoordinatesList[4][1]=0.46",
                            "VxjCoordinatesList[0][2]=0", "VxjCoordinatesList[3][2]=0.5", "VxjCoordinatesList[4][2]=0.45",
                            "VxjCoordinatesList[0][3]=1", "VxjCoordinatesList[3][3]=0.8", "VxjCoordinatesList[4][3]=0.43",
                            "CamTStopString=T2.8", "CamFocalLength=-1", "RadioChannel=12"]
       + [f"LensMarkerFocusValue{n}=-1" for n in (1, 3, 4, 5, 6, 7)] + [f"FocusBugMarkerValue{n}=-1" for n in (0, 1, 2, 4, 5, 6, 7)])
CASES += [
    ("vxj-metric-night", ["--page", "Menu_VXJ", "--night", "CamState=0", "DisplayUnit=1", "RadioState=6", "RadioLinkQuality=3",
                          "PowerState=2", "VoltageBattery=7.7", "CamDataAvailable=1", "OverrideFocusForGui=1"] + VXJ),
    ("vxj-vlink-night", ["--page", "Menu_VXJ", "--night", "CamState=0", "DisplayUnit=1", "RadioState=6", "RadioLinkQuality=3",
                         "PowerState=3", "RadioChannel=12", "CamDataAvailable=1"] + VXJ),
    ("vxj-imperial-day", ["--page", "Menu_VXJ", "CamState=1", "DisplayUnit=2", "GuiRotate=1", "RadioState=6", "RadioLinkQuality=1", "PowerState=3",
                          "CamDataAvailable=1"] + VXJ + ["CamFocalLength=50"]),
    # Without a lens the page is white by day; the camera link reports no focal length as 0.
    ("vxj-no-lens-day", ["--page", "Menu_VXJ", "CamState=0", "RadioState=6", "RadioLinkQuality=2", "RadioChannel=3",
                         "PowerState=4", "CamDataAvailable=1", "CamTStopString=T2.8", "CamFocalLength=0"]),
]
# The scale programming steps with a table of several points, as the lens manager answers the
# entry: the focus scale in metres by night adding a mark, in feet and inches by day setting close
# focus without an engraved number, at infinity, and turned in the move mode on an invalid mark
# with both marks showing.
# The axes' motors on the cable, as a run programs them.
PROGRAMMING = ["LensProgrammingValueVisible=1", "LensProgrammingIncrementPossible=1"] + [
    f"{a}MotorConnectState=2" for a in ("Focus", "Iris", "Zoom")]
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
    # Without its motor on the bus a step says so, and "Add" takes no key.
    ("lens-zoom-no-motor-day", ["--page", WIZARD + "7_Program_Zoom", "CamState=0", "--entered", "LensProgrammingAxisStage=3",
                                "LensProgrammingValueZoom=50", "ZoomActPosNorm=0.42"] + PROGRAMMING + ZOOM
     + ["ZoomMotorConnectState=0"]),
    ("lens-focus-no-motor-night", ["--page", WIZARD + "7_Program_Focus", "--night", "CamState=0", "LensProgrammingUnit=0",
                                   "--entered", "LensProgrammingAxisStage=3", "LensProgrammingValueMeter=1.5"]
     + FOCUS_PROGRAMMING + ["FocusMotorConnectState=0"]),
]
# The pages that are light by day below their tool bar, up to their soft-key bar.
LIGHT_BY_DAY = ["lens-focus-imperial-day", "lens-iris-closed-day", "lens-zoom-no-motor-day"]
# The clip list (the speeds set once the page is entered, as entering sets the speed back to
# normal): the first medium's list with the playing row at 8x forward, the second medium's
# by day at 16x backward with a disabled clip and the names cut at the second-last underscore, and
# the first list paused with no clips on the other medium ("card" grey).
def clip_rows(count):
    out = [f"CamClipList0.count={count}", f"CamClipList1.count={count}", f"CamClipList0Size={count}",
           f"CamClipList1Size={count}", "CamClipList0.flags=ff", "CamClipList1.flags=ef"]
    for k in range(count):
        out += [f"CamClipList0[2][{k}]=A00{k}C001_23112{k}_R1ZK.mov", f"CamClipList1[2][{k}]=B0{k}_C00{k}_2312_X.mxf"]
    return out


CLIPLIST = clip_rows(7) + ["CamState=8", "ClipInfoWasActive=1"]
CASES += [
    ("cliplist-night", ["--page", "Menu_Cliplist", "--night", "CamClipPlayStatus=1", "--entered", "CamClipPlaybackSpeed=12",
                        "CamClipListProgress=40"] + CLIPLIST),
    ("cliplist-day", ["--page", "Menu_Cliplist", "CamClipListAct=1", "CamClipPlayStatus=1", "CamClipPlay=1",
                      "--entered", "CamClipPlaybackSpeed=3", "CamClipListProgress=70"] + CLIPLIST),
    ("cliplist-paused-night", ["--page", "Menu_Cliplist", "--night", "CamClipPlaybackSpeed=12"] + CLIPLIST
     + ["CamClipList1Size=0"]),
]

# The update program's screen as it shows what Debian's updater sent and wrote (recorded once
# into tests/gui/update/recorded): the image checked, written up to 49 %, applied, refused for
# its signature and for its hash, the updater gone half way; the power-off pop-up counting down
# above an update under way, a success and a failure.
RECORDED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "update", "recorded")


def updater_said(case, count=None, hang_up=False):
    """update-render's replay of a recorded case: its output, its first count records, the end of
    the connection."""
    args = ["UpdateDeviceName=Jq-6-0042", "--records", os.path.join(RECORDED, case + ".progress"),
            "--output", os.path.join(RECORDED, case + ".output")]
    return args + (["--count", str(count)] if count else []) + (["--hang-up"] if hang_up else [])


UPDATE_RUNNING = updater_said("success", 9)
UPDATE_SUCCESS = updater_said("success", hang_up=True)
UPDATE_FAILURE = updater_said("signature", hang_up=True)
POWER_HOLD = ["--overlays", "PowerHoldIsVisible_Local=1"]
UPDATE_CASES = [
    ("update-waiting", ["UpdateDeviceName=Jq-6-0042"]),
    ("update-checking", updater_said("success", 2)),
    ("update-running", UPDATE_RUNNING),
    ("update-success", UPDATE_SUCCESS),
    ("update-failure", UPDATE_FAILURE),
    ("update-failure-damaged", updater_said("damaged", hang_up=True)),
    ("update-interrupted", updater_said("success", 9, hang_up=True)),
    ("update-overlay-running", UPDATE_RUNNING + POWER_HOLD + ["PowerHoldTimer_Local=3"]),
    ("update-overlay-success", UPDATE_SUCCESS + POWER_HOLD + ["PowerHoldTimer_Local=2"]),
    ("update-overlay-failure", UPDATE_FAILURE + POWER_HOLD + ["PowerHoldTimer_Local=1"]),
]
# (render program, golden name, its arguments)
RENDERS = [(RENDER, *case) for case in CASES] + [(UPDATE_RENDER, *case) for case in UPDATE_CASES]


def unstamped(log):
    """A log without its records' stamps, the times they were made."""
    return re.sub(r"(?m)^\[ *[0-9]+\.[0-9]+\]", "[stamp]", log)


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


# The least contrasts a reader needs (WCAG 2): of a text with what lies behind it, and of what
# shows a state without text (an indicator: a mark, a fill, a scroll thumb, a selection).
TEXT_CONTRAST = 4.5
INDICATOR_CONTRAST = 3.0
# The languages of the texts, by their enumeration values, and where the bottom soft-key bar
# begins.
LANGUAGES = ("English", "Chinese", "Spanish", "German")
SOFT_KEY_BAR = 351
# How much more colourful one pen must be than another to tell them apart by hue alone.
HUE_APART = 0x40


def chroma(colour):
    channels = [(colour >> shift) & 255 for shift in (16, 8, 0)]
    return max(channels) - min(channels)


class BatchRenders:
    """gui-render's runs, each sent to one of a few gui-render --batch processes: a process builds
    the model once and draws each page in a fork of itself as the model left it, as a fresh run
    would, so that a render costs a fork where a run costs a start (most of a render's time under
    the sanitizers)."""

    def __init__(self, count):
        self.idle = queue.Queue()
        self.servers = [subprocess.Popen([RENDER, "--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         text=True, bufsize=1) for _ in range(count)]
        for server in self.servers:
            self.idle.put(server)

    def run(self, args):
        server = self.idle.get()
        try:
            server.stdin.write(json.dumps(args) + "\n")
            line = server.stdout.readline()
        finally:
            self.idle.put(server)
        if not line:
            raise AssertionError("gui-render --batch ended (%s)" % server.poll())
        reply = json.loads(line)
        return subprocess.CompletedProcess([RENDER, *args], reply["status"], "", reply["stderr"])

    def close(self):
        for server in self.servers:
            server.stdin.close()
            server.wait(60)


class DrawnPages:
    """Each distinct page drawing once, with its texts, for every test that looks at it (the
    references and the day style's contrast look at the same pages)."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.drawn = {}
        self.lock = threading.Lock()

    def draw(self, args):
        """(gui-render's result, the PNG, the texts file) of a run with these arguments."""
        key = tuple(args)
        with self.lock:
            if key not in self.drawn:
                self.drawn[key] = threading.Event(), len(self.drawn), []
                first = True
            else:
                first = False
            done, number, answer = self.drawn[key]
        if first:
            out, texts = (os.path.join(self.folder.name, "%d.%s" % (number, kind)) for kind in ("png", "txt"))
            answer += [gui_render(["--out", out, "--texts", texts] + list(args)), out, texts]
            done.set()
        done.wait()
        return tuple(answer)


RENDERERS = None
PAGES = None


def setUpModule():
    global RENDERERS, PAGES
    RENDERERS = BatchRenders(min(4, os.cpu_count() or 1))
    PAGES = DrawnPages()


def tearDownModule():
    RENDERERS.close()
    PAGES.folder.cleanup()


def gui_render(args):
    return RENDERERS.run(args)


def run_render(program, args):
    if program == RENDER:
        return gui_render(args)
    return subprocess.run([program, *args], capture_output=True, text=True)


class GoldenRenders(unittest.TestCase):
    def test_every_text_and_indicator_of_every_render_reads_on_its_ground_by_day_and_by_night(self):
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

        # gui-render's marks are what the frame check holds to a contrast: every run of glyphs
        # and the indicators of active widgets, unrotated.
        cases = [(name, without_rotation(args)) for name, args in CASES]
        with tempfile.TemporaryDirectory() as tmp:
            def render(case):
                name, args = case
                marks = os.path.join(tmp, name + ".txt")
                done = gui_render(["--out", os.path.join(tmp, name + ".png"), "--marks", marks] + args)
                return marks, done

            with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
                results = list(pool.map(render, cases))
            for (name, _), (marks, done) in zip(cases, results):
                with self.subTest(name=name):
                    self.assertEqual(done.returncode, 0, done.stderr)
                    faint = []
                    with open(marks) as f:
                        for line in f:
                            x, y, w, h, fg, bg, kind, widget, *rest = line.split()
                            enabled = rest[1:] if kind == "text" else rest
                            ratio = contrast(int(fg, 16), int(bg, 16))
                            if ratio < (TEXT_CONTRAST if kind == "text" else INDICATOR_CONTRAST):
                                faint.append("%s %s,%s %sx%s: %s %s on %s (%.2f)" % (widget, x, y, w, h, kind, fg, bg, ratio))
                            # A disabled control's text stands apart from its enabled look, by
                            # lightness or by hue (one that looks the same either way shows no state).
                            alike = enabled and int(fg, 16) != int(enabled[0], 16) and \
                                abs(chroma(int(fg, 16)) - chroma(int(enabled[0], 16))) < HUE_APART
                            apart = contrast(int(fg, 16) | 0xff000000, int(enabled[0], 16)) if alike else None
                            if apart is not None and apart < INDICATOR_CONTRAST:
                                faint.append("%s %s,%s %sx%s: disabled %s, enabled %s (%.2f)" % (
                                    widget, x, y, w, h, fg, enabled[0], apart))
                    self.assertEqual(faint, [], name)

    def test_the_scale_programming_steps_are_light_by_day(self):
        for name in LIGHT_BY_DAY:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as tmp:
                marks = os.path.join(tmp, "marks.txt")
                done = gui_render(["--out", os.path.join(tmp, "page.png"), "--marks", marks] + dict(CASES)[name])
                self.assertEqual(done.returncode, 0, done.stderr)
                grounds = []
                with open(marks) as f:
                    for line in f:
                        x, y, w, h, fg, bg, kind, widget = line.split()[:8]
                        if kind == "text" and 50 <= int(y) < 351:
                            grounds.append((widget, bg))
                self.assertNotEqual(grounds, [])
                self.assertEqual([g for g in grounds if contrast(int(g[1], 16), 0xff000000) < TEXT_CONTRAST], [],
                                 "texts on a dark ground")

    def test_the_active_distance_field_is_framed_not_marked_by_a_bar_that_reads_as_a_cursor(self):
        # The sensor-to-diopter distance, empty and typed into, metric and imperial, by day and by
        # night: the field that takes the digits shows it by a frame around it, its left edge as
        # lit as its top one, not by a lone line at its left that reads as a text cursor.
        fields = {1: (0, 84, 240, 60), 2: (45, 84, 90, 60)}  # the active field of each display unit
        cases = [(unit, night, typed) for unit in fields for night in (False, True) for typed in (False, True)]
        with tempfile.TemporaryDirectory() as tmp:
            for unit, night, typed in cases:
                with self.subTest(unit=unit, night=night, typed=typed):
                    out = os.path.join(tmp, "distance.png")
                    done = gui_render(["--page", "home_lens_Diopter_Distance_Keypad", "--out", out, "CamState=0",
                                       "DisplayUnit=%d" % unit] + (["--night"] if night else []) + (TYPED if typed else []))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    _, _, rows = read_png(out)
                    x, y, w, h = fields[unit]
                    pixel = lambda px, py: rows[py][3 * px:3 * px + 3]
                    left = {pixel(x, py) for py in range(y + 2, y + h - 2)}
                    top = {pixel(px, y) for px in range(x + 2, x + w - 2)}
                    self.assertEqual(len(left), 1, left)
                    self.assertEqual(top, left, "the left edge is marked, the top is not")

    def test_the_power_source_on_the_distance_page_stands_clear_of_the_plug_and_the_radio_channel(self):
        args = dict(CASES)["vxj-vlink-night"]
        with tempfile.TemporaryDirectory() as tmp:
            marks = os.path.join(tmp, "marks.txt")
            done = gui_render(["--out", os.path.join(tmp, "vxj.png"), "--marks", marks] + args)
            self.assertEqual(done.returncode, 0, done.stderr)
            areas = {}
            with open(marks) as f:
                for line in f:
                    x, y, w, h, _, _, _, widget = line.split()[:8]
                    areas.setdefault(widget.split("/")[-1], []).append((int(x), int(y), int(w), int(h)))
        source = areas["powerSource"]
        for other in ("plug", "radioChannel"):
            for a in source:
                for b in areas[other]:
                    self.assertFalse(a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3],
                                     "VLINK at %s runs into the %s at %s" % (a, other, b))

    def test_pages_look_as_their_references(self):
        update = os.environ.get("HU_UPDATE_GOLDEN") == "1"
        keep = os.environ.get("HU_RENDER_OUT")
        with tempfile.TemporaryDirectory() as tmp:
            def render(case):
                program, name, args = case
                if program == RENDER:
                    result, out, _ = PAGES.draw(args)
                    return out, result
                out = os.path.join(tmp, name + ".png")
                return out, run_render(program, ["--out", out] + args)

            # A few at a time.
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

    def test_a_list_whose_rows_do_not_fit_shows_its_scroll_indicator_in_either_style(self):
        # The indicator: a thumb in the two columns at the list's right edge, from its top, unlike
        # the row beside it and standing out from the list's ground (black by night, white by day)
        # as a mark must (3); the key bar begins on the list's last row.
        many = ["FileBrowserFavouriteList.count=8"] + [f"FileBrowserFavouriteList[0][{k}]=/home/root/MVR/Prime {k}.tab"
                                                        for k in range(8)]
        cases = [(["--page", "Home_Lens", "--night"], 0xff000000, True),
                 (["--page", "Home_Lens"], 0xffffffff, True),
                 (["--page", "home_lens_Favourite"] + many, 0xffffffff, True),
                 (["--page", "home_lens_File_Browser_Select", "CamState=0", "FileBrowserEntryList.count=20"]
                  + [f"FileBrowserEntryList[0][{k}]=Prime {k}.tab" for k in range(20)], 0xffffffff, True),
                 (["--page", "Home_Radio", "--night"], 0xff000000, False),
                 (["--page", "Home_Radio"], 0xffffffff, False)]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "x.png")
            for args, ground, scrolls in cases:
                with self.subTest(args=args[:3]):
                    result = gui_render(["--out", out] + args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    _, _, rows = read_png(out)
                    def pixel(x, y):
                        r, g, b = rows[y][3 * x:3 * x + 3]
                        return 0xff000000 | r << 16 | g << 8 | b
                    edge = [(pixel(238, y), pixel(239, y)) for y in range(34, 351)]
                    if not scrolls:
                        # Nothing at the edge but what the row itself draws there.
                        self.assertEqual([y for y, (a, b) in enumerate(edge) if a != pixel(236, 34 + y) or b != a], [])
                        continue
                    thumb = [y for y, (a, b) in enumerate(edge)
                             if a == b and a != pixel(236, 34 + y) and contrast(a, ground) >= 3]
                    self.assertTrue(thumb and thumb[0] == 0, args)
                    self.assertEqual(thumb, list(range(len(thumb))), args)
                    self.assertLess(len(thumb), 317, args)

    def test_a_command_result_shows_on_the_message_box_only_over_no_message_of_its_own(self):
        # (what the box shows, the command's result, the banner expected): a result that some
        # program posts while a question or warning is up leaves its title and frame as they are;
        # a wizard's own outcome keeps its banner.
        SUCCESS, FAILURE = 0xff80ff80, 0xffffc880
        cases = [(["--page", WIZARD + "3_Enter_Type", "LensProgrammingCancelConfirmation=1"], 2, None),
                 (["--page", "Menu_User_Setups", "FactoryResetConfirmation=1"], 2, None),
                 (["--page", "Home_QXW", "FocusMotorState=4", "NewMotorConnected=1"], 3, None),
                 (["--page", "Home_QXW", "FileNotFound=1"], 3, None),
                 (["--page", "Home_QXW"], 2, SUCCESS),
                 (["--page", "Home_QXW"], 3, FAILURE),
                 (["--page", WIZARD + "7_Program_Axis", "LensProgrammingRepeat=1"], 3, SUCCESS)]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "x.png")
            for args, result, banner in cases:
                for style in ([], ["--night"]):
                    with self.subTest(args=args, result=result, night=bool(style)):
                        done = gui_render(["--out", out, "--overlays", "CamState=0", f"LastCommandResult={result}",
                                           "EditErrorIsVisible_Local=1", "--event", "Event_EditErrorShow_Internal"]
                                          + style + args)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        _, _, rows = read_png(out)
                        def pixel(x, y):
                            r, g, b = rows[y][3 * x:3 * x + 3]
                            return 0xff000000 | r << 16 | g << 8 | b
                        # A corner of the title bar and the frame's band left of the message.
                        seen = {pixel(2, 2), pixel(1, 200)}
                        if banner is None:
                            self.assertFalse(seen & {SUCCESS, FAILURE}, ["%08x" % p for p in seen])
                        else:
                            self.assertEqual(seen, {banner}, ["%08x" % p for p in seen])

    def test_the_camera_state_lines_and_the_reading_line_stand_out_from_their_bars(self):
        # (page and values, [(the line's row, a row of the bar beside it)]): a mark that is no
        # text must reach 3 against its ground, for every camera state and in both styles.
        pages = [(["--page", "Menu_Playback_No_Cliplist", "CamClipPlayStatus=1"], [(32, 31), (367, 370)]),
                 (["--page", "Home_Lens"], [(32, 31), (351, 354)]), (["--page", "Menu_Root"], [(32, 31)]),
                 (["--page", "Home_QXW"], [(32, 31), (367, 370)]), (["--page", WIZARD + "6_Select_Unit"], [(32, 31)])]
        states = {"Standby": 0, "PreRec": 6, "Run": 1, "Playback": 8, "NotReady": 4, "Error": 5}
        cases = [(args + [f"CamState={state}"] + style, lines, name) for args, lines in pages
                 for name, state in states.items() for style in ([], ["--night"])]
        # Without a lens the distance page is white by day, its reading line across the middle.
        cases.append((["--page", "Menu_VXJ", "CamState=0"], [(200, 197)], "no lens"))
        with tempfile.TemporaryDirectory() as tmp:
            def render(case):
                out = os.path.join(tmp, "%d.png" % cases.index(case))
                done = gui_render(["--out", out] + case[0])
                return out, done

            with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
                results = list(pool.map(render, cases))
            for (args, lines, name), (out, done) in zip(cases, results):
                self.assertEqual(done.returncode, 0, done.stderr)
                _, _, rows = read_png(out)
                def pixel(row):
                    r, g, b = rows[row][3 * 60:3 * 60 + 3]
                    return 0xff000000 | r << 16 | g << 8 | b
                for y, ground in lines:
                    with self.subTest(args=args[:2], y=y, state=name, night="--night" in args):
                        self.assertGreaterEqual(contrast(pixel(y), pixel(ground)), 3,
                                                "%08x on %08x" % (pixel(y), pixel(ground)))

    def test_the_ring_export_preview_prints_metres_in_one_size_and_inches_smaller(self):
        # One engraved value near the knob as the planner splits it: whole metres and their
        # decimals ("1", ".5") or feet and inches ("2'", "6\""). The print writes the decimals
        # in the size of the metres on their line, the inches smaller above; so does the preview.
        page = ["--page", "ring_programming_Ring_Export_Configure", "RingExportPrivateValue=2"] + EXPORT_SETTINGS + [
                "SvgMajorValueList.count=2", "SvgMajorValueListSize=2", "SvgMajorValueList[0][0]=3",
                "SvgMajorValueList[1][0]=0", "SvgMajorValueList[0][1]=1", "SvgMajorValueList[1][1]=1000"]
        with tempfile.TemporaryDirectory() as tmp:
            out, texts = os.path.join(tmp, "x.png"), os.path.join(tmp, "x.txt")
            for unit, first, second in (("0", "1", ".5"), ("1", "2'", '6"')):
                with self.subTest(unit=unit):
                    result = gui_render(["--out", out, "--texts", texts] + page
                                        + [f"RingProgrammingUnit={unit}", f"SvgMajorValueList[3][0]={first}",
                                           f"SvgMajorValueList[4][0]={second}"])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(texts) as f:
                        runs = sorted(tuple(map(int, line.split()[:4])) for line in f)
                    # The preview strip's runs: the value's first glyph and the last one of its second text.
                    value = [r for r in runs if r[0] >= 100 and 150 < r[1] < 230]
                    (_, y1, _, h1), (_, y2, _, h2) = value[0], value[-1]
                    if unit == "0":
                        self.assertEqual((h2, y2 + h2), (h1, y1 + h1), value)
                    else:
                        self.assertLess(h2, h1, value)
                        self.assertLess(y2, y1 + h1 - h2, value)

    def test_the_timer_seconds_keep_clear_of_both_captions(self):
        # The chosen row of the two wheels reads "<minutes> Min. <seconds> Sec.": the seconds
        # (the tallest glyphs right of the middle) stand at least 10 pixels from either caption.
        with tempfile.TemporaryDirectory() as tmp:
            out, texts = os.path.join(tmp, "x.png"), os.path.join(tmp, "x.txt")
            for minutes, seconds, night in ((2, 3, True), (59, 59, False), (7, 10, True)):
                with self.subTest(minutes=minutes, seconds=seconds):
                    result = gui_render(["--out", out, "--texts", texts, "--page", "Menu_Timer_Time_Set",
                                         f"TimerMinSet={minutes}", f"TimerSecSet={seconds}"]
                                        + (["--night"] if night else []))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(texts) as f:
                        runs = [tuple(map(int, line.split()[:4])) for line in f]
                    row = [r for r in runs if 170 < r[1] < 210]
                    left = [r for r in row if r[0] < 120]
                    right = sorted(r for r in row if r[0] >= 120)
                    tallest = max(h for _, _, _, h in right)
                    digits = [r for r in right if r[3] == tallest]
                    caption = [r for r in right if r[3] < tallest]
                    self.assertGreaterEqual(digits[0][0] - max(x + w for x, _, w, _ in left), 10, row)
                    self.assertGreaterEqual(caption[0][0] - max(x + w for x, _, w, _ in digits), 10, row)

    def test_clips_of_one_reel_can_be_told_apart_in_the_clip_list(self):
        # Names that differ only in the clip number, the date or the last part: each row's name
        # must look unlike every other's. The five rows fit; the page selects the last one.
        names = ["A007C001_231104_R1ZK.mov", "A007C002_231104_R1ZK.mov", "A007C001_231105_R1ZK.mov",
                 "A007C001_231104_R2ZK.mov"]
        args = ["--page", "Menu_Cliplist", "--night", "CamState=8", "CamClipList0.count=5", "CamClipList0Size=5",
                "CamClipList0.flags=ff", "CamClipList0[2][4]=A007C005.mov"]
        args += [f"CamClipList0[2][{k}]={n}" for k, n in enumerate(names)]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "x.png")
            result = gui_render(["--out", out] + args)
            self.assertEqual(result.returncode, 0, result.stderr)
            _, _, rows = read_png(out)
            shown = [tuple(tuple(rows[34 + 61 * k + y][3 * 10:3 * 150]) for y in range(55)) for k in range(len(names))]
            same = [(names[a], names[b]) for a in range(len(names)) for b in range(a) if shown[a] == shown[b]]
            self.assertEqual(same, [])

    def test_the_file_browser_captions_keep_to_their_slots_in_every_language(self):
        # The key captions stand in slots of 80 pixels at the top and the bottom: in every
        # language no glyph crosses a slot's edge and neighbouring captions stay 6 pixels apart.
        pages = [["--page", "home_lens_File_Browser_Select", "FileBrowserType=1", "CamState=0"] + BROWSER_ROWS,
                 ["--page", "home_lens_File_Browser_Select", "FileBrowserType=4", "FileBrowserSelectActive=1"] + MARKED_ROWS,
                 ["--page", "home_lens_File_Browser_Target", "FileBrowserExpandActive=1"] + BROWSER_ROWS[:5],
                 ["--page", "home_lens_File_Browser_Target", "FileBrowserFunction=2"] + BROWSER_ROWS[:5]]
        with tempfile.TemporaryDirectory() as tmp:
            out, texts = os.path.join(tmp, "x.png"), os.path.join(tmp, "x.txt")
            for args in pages:
                for language in range(4):
                    with self.subTest(args=args[:4], language=language):
                        result = gui_render(["--out", out, "--texts", texts, f"Language={language}"] + args)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        with open(texts) as f:
                            runs = [tuple(map(int, line.split()[:4])) for line in f]
                        for top, bottom in ((0, 32), (352, 400)):
                            bar = [r for r in runs if top <= r[1] < bottom]
                            for edge in (80, 160):
                                self.assertEqual([r for r in bar if r[0] < edge < r[0] + r[2]], [], (top, edge))
                                before = [x + w for x, _, w, _ in bar if x + w <= edge]
                                after = [x for x, _, _, _ in bar if x >= edge]
                                if before and after:
                                    self.assertGreaterEqual(min(after) - max(before), 6, (top, edge, bar))

    def test_the_manual_calibration_title_ends_before_its_axis_in_every_language(self):
        # The title and ": <axis>" share the title bar: a long title (German) gives way.
        with tempfile.TemporaryDirectory() as tmp:
            out, marks = os.path.join(tmp, "x.png"), os.path.join(tmp, "x.txt")
            for language in range(4):
                for axis in range(1, 9):
                    with self.subTest(language=language, axis=axis):
                        result = gui_render(["--out", out, "--marks", marks, "--page", "Menu_Manual_Calibration",
                                             "CamState=0", f"Language={language}", f"ManualCalibrationAxis={axis}"])
                        self.assertEqual(result.returncode, 0, result.stderr)
                        with open(marks) as f:
                            runs = [line.split() for line in f]
                        title = [int(r[0]) + int(r[2]) for r in runs if r[7].endswith("/procedureTitle")]
                        after = [int(r[0]) for r in runs if r[7].endswith("/procedureAxis")]
                        self.assertTrue(title and after)
                        self.assertLess(max(title), min(after), runs)

    def test_every_soft_key_writes_its_text_no_smaller_than_the_pages_words_in_every_language(self):
        # Each page of the references, by night, in every language: a soft key of the bottom bar
        # whose text is too long is written in font21 at the least (the smallest size the pages
        # write words in), ending in three dots where it still does not fit, never smaller.
        least = 21
        pages = sorted({args[args.index("--page") + 1] for _, args in CASES if "--page" in args})
        runs = [(page, language) for page in pages for language in range(len(LANGUAGES))]
        with tempfile.TemporaryDirectory() as tmp:
            def render(run):
                page, language = run
                marks = os.path.join(tmp, "%s-%d.txt" % run)
                done = gui_render(["--page", page, "--night", "--out", os.path.join(tmp, "%s-%d.png" % run),
                                   "--marks", marks, "CamState=0", "Language=%d" % language])
                return marks, done

            with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
                results = list(pool.map(render, runs))
            small = []
            for (page, language), (marks, done) in zip(runs, results):
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(marks) as f:
                    for line in f:
                        x, y, w, h, _, _, kind, widget, *rest = line.split()
                        if kind == "text" and int(y) >= SOFT_KEY_BAR and int(rest[0]) < least:
                            small.append("%s in %s: %s,%s %sx%s in a font of %s px" % (
                                widget, LANGUAGES[language], x, y, w, h, rest[0]))
            self.assertEqual(small, [])

    def test_the_axis_captions_and_the_motor_cross_share_their_cells_in_every_language(self):
        # The mark row with every motor's state unknown (the cross up in each cell), the axes in
        # each of the three columns: in every language each caption keeps inside its cell, its
        # first letter not cut by the cell's edge, and no glyph lies over the cross.
        columns = [(0, 80, 160), (80, 160, 0), (160, 0, 80)]
        with tempfile.TemporaryDirectory() as tmp:
            out, texts = os.path.join(tmp, "x.png"), os.path.join(tmp, "x.txt")
            for iris, zoom, focus in columns:
                for language in range(4):
                    with self.subTest(columns=(iris, zoom, focus), language=language):
                        result = gui_render(["--page", "Home_QXW", "--night", "--out", out, "--texts", texts,
                                             f"Language={language}", f"IrisPositionX={iris}", f"ZoomPositionX={zoom}",
                                             f"FocusPositionX={focus}", "SliderAssignment=1", "CamState=1"])
                        self.assertEqual(result.returncode, 0, result.stderr)
                        with open(texts) as f:
                            runs = [tuple(map(int, line.split()[:4])) for line in f]
                        _, _, rows = read_png(out)
                        # Below the camera-state line, above the level dots.
                        bar = range(370, 394)
                        for cell in (0, 80, 160):
                            cross = {x for y in bar for x in range(cell, cell + 80)
                                     if rows[y][3 * x] > 200 and rows[y][3 * x + 1] < 160 and rows[y][3 * x + 2] < 160}
                            caption = [r for r in runs if r[1] in bar and cell <= r[0] < cell + 80]
                            self.assertTrue(cross, ("no cross in the cell", cell))
                            self.assertTrue(caption, ("no caption in the cell", cell))
                            for x, _, w, _ in caption:
                                self.assertTrue(cell < x and x + w <= cell + 80, ("caption leaves its cell", cell, x, w))
                                self.assertFalse(cross & set(range(x, x + w)), ("caption under the cross", cell, x, w))

    def test_the_bar_captions_and_their_icons_keep_their_own_room_by_day_and_night_in_every_language(self):
        # Every row of the main page's soft-key bars whose cells carry an icon slot after the
        # caption, in each state that changes a caption or an icon, the axes in each column:
        # each caption and each icon keep 2 pixels inside their 80-pixel cell, no glyph lies
        # over an icon, and an icon stands on the bar's own ground (black by night, white by
        # day), never on a box of its own.
        locks = ["SliderLock=1", "ForcePadLock=1", "KnobLock=1"]
        near = ["LensMarkerIrisNearMark=1", "LensMarkerZoomNearMark=1", "LensMarkerFocusNearMark=1"]
        present = ["IrisMotorState=1", "ZoomMotorState=1", "FocusMotorState=1"]
        states = [
            ("marks, motors unknown", 367, ["FuncQXW=0"]),
            ("clear, locked", 367, ["FuncQXW=0"] + near + locks + present),
            ("unlocked", 367, LEVEL2),
            ("locked", 367, locks + LEVEL2),
            ("limits", 367, ["IrisMotorSoftBndActive=1"] + LEVEL3),
            ("offset", 0, ["FocusMotorOffsetActive=1"] + LEVEL3),
        ] + [("combined %d" % axis, 367, ["--simple", "FuncQXW=4", "SingleAxisAssignment=%d" % axis] + locks)
             for axis in (1, 2, 3)]
        columns = [(0, 80, 160), (80, 160, 0), (160, 0, 80)]
        runs = [(state, top, args, column, language, night) for state, top, args in states for column in columns
                for language in range(len(LANGUAGES)) for night in (True, False)]
        with tempfile.TemporaryDirectory() as tmp:
            def render(n):
                _, _, args, (iris, zoom, focus), language, night = runs[n]
                marks = os.path.join(tmp, "%d.txt" % n)
                done = gui_render(["--page", "Home_QXW", "--out", os.path.join(tmp, "%d.png" % n), "--marks", marks,
                                   f"Language={language}", f"IrisPositionX={iris}", f"ZoomPositionX={zoom}",
                                   f"FocusPositionX={focus}", "SliderAssignment=1", "CamState=1"]
                                  + (["--night"] if night else []) + args)
                return marks, done

            with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
                results = list(pool.map(render, range(len(runs))))
            faults = []
            for (state, top, _, column, language, night), (marks, done) in zip(runs, results):
                self.assertEqual(done.returncode, 0, done.stderr)
                where = "%s, axes at %s, %s, %s" % (state, column, LANGUAGES[language], "night" if night else "day")
                with open(marks) as f:
                    rows = [line.split() for line in f]
                bar = [(int(x), int(w), kind, widget, ground) for x, y, w, h, _, ground, kind, widget, *_ in rows
                       if top <= int(y) < top + 33 and ("Caption" in widget or "Icon" in widget or "Cross" in widget
                                                        or "Lock" in widget)]
                ground = "0xff000000" if night else "0xffffffff"
                icons = [b for b in bar if b[2] == "indicator"]
                self.assertTrue(icons, where)
                for x, w, kind, widget, on in bar:
                    cell = x // 80 * 80
                    if not (cell + 2 <= x and x + w <= cell + 78):
                        faults.append("%s: %s at %d+%d leaves its cell's room" % (where, widget, x, w))
                    if kind == "indicator" and on != ground:
                        faults.append("%s: %s stands on %s" % (where, widget, on))
                    if kind == "text":
                        for ix, iw, _, icon, _ in icons:
                            if ix < x + w and x < ix + iw:
                                faults.append("%s: %s at %d+%d over %s" % (where, widget, x, w, icon))
            self.assertEqual(faults, [])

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
                    result = gui_render(["--out", out] + args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    _, _, rows = read_png(out)
                    seen = {tuple(rows[y][3 * x:3 * x + 3]) for y in range(y0, y1) for x in range(x0, x1)}
                    self.assertEqual(seen, {colour})

    def test_an_assignment_made_after_the_entry_outlasts_what_the_entry_writes(self):
        # The focus scale step's entry sets the stage to 1: a stage given before it is lost.
        page = ["--page", WIZARD + "7_Program_Focus", "--night"]
        with tempfile.TemporaryDirectory() as tmp:
            drawn = {}
            for name, args in (("bare", []), ("before", ["LensProgrammingAxisStage=3"]),
                               ("entered", ["--entered", "LensProgrammingAxisStage=3"])):
                out = os.path.join(tmp, name + ".png")
                result = gui_render(["--out", out] + page + args)
                self.assertEqual(result.returncode, 0, result.stderr)
                drawn[name] = read_png(out)[2]
            self.assertEqual(drawn["before"], drawn["bare"])
            self.assertNotEqual(drawn["entered"], drawn["bare"])

    def test_a_batch_answers_each_line_as_a_run_of_its_own(self):
        # Each answer and page as a run of its own gives them: a page drawn after another's
        # assignments; refusals; the batch's input a file, whose offset the forks share; and
        # pages with timers that the model starts, drawn long after the model was built.
        cases = dict(CASES)
        at_once = [["--page", "Debug", "CamState=1"] + DEBUG_ROWS, ["--page", "Debug"], ["--page", "Menu_Nowhere"],
                   ["--bogus"], "not json"]
        later = [cases["bars-level3"], cases["lens-wizard-calibrate-day"], cases["home-calibration"]]
        with tempfile.TemporaryDirectory() as tmp:
            def line(i, args):
                return (json.dumps(["--out", os.path.join(tmp, "batch%d.png" % i)] + args) if isinstance(args, list)
                        else args) + "\n"

            def alone(i, args):
                return subprocess.run([RENDER, "--out", os.path.join(tmp, "alone%d.png" % i)] + args,
                                      capture_output=True, text=True)

            with open(os.path.join(tmp, "batch"), "w") as f:
                f.writelines(line(i, args) for i, args in enumerate(at_once))
            with open(os.path.join(tmp, "batch")) as f:
                batch = subprocess.run([RENDER, "--batch"], stdin=f, capture_output=True, text=True, timeout=120)
            self.assertEqual(batch.returncode, 0, batch.stderr)
            answers = [json.loads(answer) for answer in batch.stdout.splitlines()]
            self.assertEqual(len(answers), len(at_once), batch.stdout)
            self.assertEqual(answers.pop()["status"], 2)
            drawn = list(enumerate(at_once[:-1]))

            server = subprocess.Popen([RENDER, "--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                      bufsize=1)
            self.addCleanup(server.wait, 60)
            self.addCleanup(server.stdin.close)
            for i, args in enumerate(at_once[:1] + later, len(at_once)):
                server.stdin.write(line(i, args))
                answers.append(json.loads(server.stdout.readline()))
                drawn.append((i, args))
                if i == len(at_once):
                    # The model's timers would have run out by now in a clock that went on.
                    time.sleep(2)
            for (i, args), answer in zip(drawn, answers):
                with self.subTest(args=args[:2]):
                    run = alone(i, args)
                    self.assertEqual((answer["status"], unstamped(answer["stderr"])),
                                     (run.returncode, unstamped(run.stderr)))
                    if run.returncode == 0:
                        self.assertTrue(filecmp.cmp(os.path.join(tmp, "batch%d.png" % i),
                                                    os.path.join(tmp, "alone%d.png" % i), shallow=False))

    def test_unknown_pages_and_values_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "x.png")
            for program, args, words in [
                    (RENDER, ["--page", "Menu_Nowhere"], "no page Menu_Nowhere"),
                    (RENDER, ["--page", "Debug", "NoSuchVariable=1"], "no GUI variable NoSuchVariable"),
                    (RENDER, ["--page", "Debug", "CamState=Sideways"], "no entry"),
                    (RENDER, ["--page", "Debug", "--event", "Event_Nowhere"], "no GUI event Event_Nowhere"),
                    (RENDER, ["--page", "Debug", "--entered", "NoSuchVariable=1"], "no GUI variable NoSuchVariable"),
                    # The update screen knows only its own variables, entries and limits.
                    (UPDATE_RENDER, ["CamState=1"], "no GUI variable CamState"),
                    (UPDATE_RENDER, ["SystemUpdateState=Sideways"], "no entry"),
                    (UPDATE_RENDER, ["UpdateProgress=101"], "refused 101"),
                    (UPDATE_RENDER, ["--event", "Event_PowerOn"], "no GUI event Event_PowerOn")]:
                result = run_render(program, ["--out", out] + args)
                self.assertEqual(result.returncode, 1, args)
                self.assertIn(words, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
