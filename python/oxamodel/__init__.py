"""Writer, reader and inspector for .oxamodel files."""
