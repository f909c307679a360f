#!/usr/bin/env python3
"""Renders pages with gui-render and compares them with the PNGs under golden/, allowing a small
difference per colour channel. HU_UPDATE_GOLDEN=1 writes the references instead (look at every
changed file before committing it); HU_RENDER_OUT=<folder> keeps every render there.

    golden_renders_test.py <gui-render>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngfile import read_png  # noqa: E402

RENDER = sys.argv[1]
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
TOLERANCE = 8

DEBUG_ROWS = ["DebugIntList[0][0]=Temperature", "DebugIntList[1][0]=-42", "DebugIntList[0][1]=Frames",
              "DebugIntList[1][1]=1234", "DebugIntList[0][2]=abcdefghijklmnopqrstuvwxyz", "DebugIntList[1][2]=7"]

# The focus distance in the main value, a lens at T2.8 and 50 mm below, its ring identified.
HOME = ["DisplayMain=1", "DisplayBottomLeft=2", "DisplayBottomRight=3", "CamTStopString=T2.8", "CamTStopFull=2", "CamTStopPart=8",
        "CamTStopPrecision=10", "PreMarkedValueValid=1", "PreMarkedRingAutoDet=1", "CamFocalLength=50"]

# A recording camera with its supply in volts and the media time; the camera's exposure values.
CAMERA = ["CamDataAvailable=1", "CamType=2", "CamState=1", "CamSupplyUnit0=0", "CamSupply[1][0]=14.6", "CamFootage=5025"]
CAMERA_INFO = ["MultiSegmentAssignment=1", "CamNdFilterAct=1.2", "CamExposureTimeValid=0", "CamShutterAct=172.8",
               "CamExposureIndexAct=800", "CamSpeedAct=23.976"]

# (golden name, gui-render arguments)
CASES = [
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
    # The main page with its columns still empty: each main value, the lower cells, the markers
    # and the calibration row.
    ("home-metric-night", ["--page", "Home_QXW"] + HOME + ["--night", "CamFocusDistanceMeter=2.5",
                                                           "PreMarkedRingString=Cooke S4"]),
    ("home-infinity-day", ["--page", "Home_QXW"] + HOME + ["CamFocusDistanceMeter=-2", "DisplayMainCutOut=2"]),
    ("home-imperial-rotated", ["--page", "Home_QXW"] + HOME + ["--night", "--rotate", "180", "GuiRotate=1",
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
    # The centre column's upper rows: radio, power, camera, media and the sensor box's readouts.
    ("home-upper-rows-metric", ["--page", "Home_QXW"] + HOME + CAMERA + [
        "--night", "CamFocusDistanceMeter=2.5", "RadioState=6", "RadioLinkQuality=3", "RadioChannel=12", "UsbState=1",
        "PowerState=1", "BattPercent=76", "ZvjSource=1", "ZvjActiveSource=1", "ZvjType1=0", "FocusBugLimitsIcon=1",
        "DisplayAboveMain=6", "CtmState=4", "CtmDistanceMeter=3.42"]),
    ("home-upper-rows-feet-day", ["--page", "Home_QXW"] + HOME + CAMERA + [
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


class GoldenRenders(unittest.TestCase):
    def test_pages_look_as_their_references(self):
        update = os.environ.get("HU_UPDATE_GOLDEN") == "1"
        keep = os.environ.get("HU_RENDER_OUT")
        with tempfile.TemporaryDirectory() as tmp:
            for name, args in CASES:
                with self.subTest(name=name):
                    out = os.path.join(tmp, name + ".png")
                    result = subprocess.run([RENDER, "--out", out] + args, capture_output=True, text=True)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    if keep:
                        shutil.copy(out, os.path.join(keep, name + ".png"))
                    golden = os.path.join(GOLDEN, name + ".png")
                    if update:
                        shutil.copy(out, golden)
                        continue
                    w, h, got = read_png(out)
                    gw, gh, want = read_png(golden)
                    self.assertEqual((w, h), (gw, gh))
                    worst, where = 0, None
                    for y in range(h):
                        for i, (p, q) in enumerate(zip(got[y], want[y])):
                            if abs(p - q) > worst:
                                worst, where = abs(p - q), (i // 3, y)
                    self.assertLessEqual(worst, TOLERANCE, f"{name}: a channel differs by {worst} at {where}")

    def test_unknown_pages_and_values_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "x.png")
            for args, words in [(["--page", "Menu_Nowhere"], "no page Menu_Nowhere"),
                                (["--page", "Debug", "NoSuchVariable=1"], "no GUI variable NoSuchVariable"),
                                (["--page", "Debug", "CamState=Sideways"], "no entry"),
                                (["--page", "Debug", "--event", "Event_Nowhere"], "no GUI event Event_Nowhere")]:
                result = subprocess.run([RENDER, "--out", out] + args, capture_output=True, text=True)
                self.assertEqual(result.returncode, 1, args)
                self.assertIn(words, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
