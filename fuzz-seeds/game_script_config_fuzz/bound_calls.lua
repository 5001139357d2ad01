BackgroundAdd(1, 24, 0, 1, 2) Lane(1, "1", 2^32 + 1) DifficultyRange(-1, 4) MtRandomRandomI(-1)
SceneSetMaterialPalette(99, 2^40) SceneSetDrawFlag(SDS_SHADOW) BankIsLoaded(103) GameGetTime(1)
