# Files of src/widgets/
