GetRealDifficulty = 3.5
CHARACTER_brisko = {}
print(MtRandomRandomI(-1), CheckSignal("x"))
