-- checker on (odd first byte): bound calls with misuse and odd arguments
BackgroundAddObj(5, 3, 0) BackgroundAddObj(5, 3, 0) BackgroundSetMotionFrame(9, 1)
BankReqUnload(3) CameraSetMotion(500, 0) EntityGetMotionFrameNum(1e300, 0/0)
LightSetParallelLight(0, 0, 1, 1, 1, "x", 0, 0, 0) SceneCreateEffect(1, 2, 3, 4, 5, 6, 7)
